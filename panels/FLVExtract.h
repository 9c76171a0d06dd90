#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// FLV section extraction: a time range, widened to the key frame at or before its start.
class CFLVExtract : public CPanelBase<gui::CBaseExtract> {
    Q_OBJECT
public:
    explicit CFLVExtract(QWidget* parent);

    // Takes the input and shows its whole span in the time fields (an input that is no FLV
    // file the library reads leaves them, and the status line says why).
    void OnDropFile(const QString& path) override;
    // "Extra": the range of the time fields, in milliseconds, as a new FLV file, from the
    // key frame at or before its start, as the status line has said.
    void OnExtract();
    int PlanCut(ops::CCutPlan& plan) override;

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
