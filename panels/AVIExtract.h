#pragma once

#include "ops/AviExtract.h"
#include "PanelBase.h"

namespace clipwerk::panels {

// AVI section extraction: the frames and sound of a time range of an AVI file.
class CAVIExtract : public CSpanExtract {
    Q_OBJECT
public:
    explicit CAVIExtract(QWidget* parent);

    // Takes the input and shows its whole span in the time fields; an input that is not an
    // AVI file with video clears both paths and says why.
    void OnDropFile(const QString& path) override;
    // The input's frames per second, 0 after a failed choice.
    double FrameRate() const { return m_ope.FrameRate(); }
    // "Extra": the frames from the key frame at or before the start to the end, with their
    // sound, as the status line has said.
    void OnExtract();
    int PlanCut(ops::CCutPlan& plan) override;

protected:
    void Run(int button) override;

private:
    ops::CAviExtractOpe m_ope;   // keeps the chosen input's frame rate for the run
};

} // namespace clipwerk::panels
