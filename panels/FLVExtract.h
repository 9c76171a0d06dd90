#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// FLV section extraction: a time range, widened to the key frame at or before its start.
class CFLVExtract : public CPanelBase<gui::CBaseExtract> {
    Q_OBJECT
public:
    explicit CFLVExtract(QWidget* parent);

    // "Extra": the range of the time fields, in milliseconds, as a new FLV file.
    void OnExtract();

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
