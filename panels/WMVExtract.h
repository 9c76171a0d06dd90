#pragma once

#include "PanelBase.h"
#include "ops/WmvExtract.h"

namespace clipwerk::panels {

// Windows Media section extraction (WMV and WMA): a time range as a new file.
class CWMVExtract : public CSpanExtract {
    Q_OBJECT
public:
    explicit CWMVExtract(QWidget* parent);
    // Waits for an extraction that is still ending (after Stop the window may close).
    ~CWMVExtract() override;

    // Takes the input and shows its length in the end fields; the start fields become 0.
    void OnDropFile(const QString& path) override;
    // "Extra": the range of the time fields, copied on a worker thread.
    void OnExtract();
    int PlanCut(ops::CCutPlan& plan) override;

protected:
    void Run(int button) override;

private:
    ops::CWmvExtractOpe m_ope;
};

} // namespace clipwerk::panels
