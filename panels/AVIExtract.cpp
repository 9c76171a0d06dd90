#include "AVIExtract.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kAviColor, "AVI", "", "AVI", {ops::Container::Avi}, "AVI", {&AviFilter, ".avi"}, {},
                          {&AviFilter, ".avi"}, "avi"};
} // namespace

CAVIExtract::CAVIExtract(QWidget* parent) : CSpanExtract(parent, kLook), m_ope(*this) {}

void CAVIExtract::Run(int) { OnExtract(); }

void CAVIExtract::OnDropFile(const QString& path)
{
    // The run reads the frame rate and the reader of the chosen input: while it is active
    // (a drop can arrive during its progress updates) the input stays as it is.
    if (m_busy) {
        return;
    }
    CBaseExtract::OnDropFile(path);
    ShowChosenSpan(m_ope);
}

void CAVIExtract::OnExtract()
{
    // The run reads the chosen input's frame rate: a typed input is chosen before the run
    // begins, while drops are still taken.
    if (!m_busy) {
        TakeTypedInputs();
    }
    RunOnce([this] {
        const std::wstring input = m_inputPath;
        const std::wstring output = m_outputPath;
        m_ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times));
    });
}

int CAVIExtract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanAviCutTimes(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

} // namespace clipwerk::panels
