#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// WAV section extraction: the sound of a time range as a WAV file.
class CWAVExtract : public CSpanExtract {
    Q_OBJECT
public:
    explicit CWAVExtract(QWidget* parent);

    // Takes the input and shows its length in the end fields; the start fields become 0.
    void OnDropFile(const QString& path) override;
    // "Extra": the sound of the range as a new WAV file.
    void OnExtract();
    int PlanCut(ops::CCutPlan& plan) override;

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
