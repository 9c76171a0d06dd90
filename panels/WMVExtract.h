#pragma once

#include "BaseExtract.h"

namespace clipwerk::panels {

// Windows Media section extraction (WMV and WMA): a time range as a new file.
class CWMVExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CWMVExtract(QWidget* parent);

    void OnDropFile(const QString& path) override;

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
