#pragma once

#include "BaseExtract.h"

namespace clipwerk::panels {

// Windows Media section extraction (WMV and WMA): a time range as a new file.
class CWMVExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CWMVExtract(QWidget* parent);

    // Takes the input and shows its length in the end fields; the start fields become 0.
    void OnDropFile(const QString& path) override;

protected:
    bool OnInitDialog() override;

private:
    void LoadSourceLength();
};

} // namespace clipwerk::panels
