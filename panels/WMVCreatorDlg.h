#pragma once

#include "BaseCreator.h"

namespace clipwerk::panels {

// Windows Media union: the video of one file with the sound of another, as WMV.
class CWMVCreatorDlg : public gui::CBaseCreator {
    Q_OBJECT
public:
    explicit CWMVCreatorDlg(QWidget* parent);

    void OnDropFile(const QString& path) override;

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
