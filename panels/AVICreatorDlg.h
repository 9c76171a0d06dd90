#pragma once

#include "BaseCreator.h"

namespace clipwerk::panels {

// AVI union: the video of an AVI file with the sound of an AVI or WAV file.
class CAVICreatorDlg : public gui::CBaseCreator {
    Q_OBJECT
public:
    explicit CAVICreatorDlg(QWidget* parent);

    void OnDropFile(const QString& path) override;

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
