#pragma once

#include "dialogs/BaseExtract.h"

namespace clipwerk::panels {

// FLV section extraction: a time range, widened to the key frame at or before its start.
class CFLVExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CFLVExtract(QWidget* parent);

    // "Extra": the range of the time fields, in milliseconds, as a new FLV file.
    void OnExtract();

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
