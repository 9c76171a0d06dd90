#include "WMVExtract.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kWmvColor, "WMV or WMA", "", "WMV or WMA", {ops::Container::Asf}, "WMV or WMA",
                          {&WindowsMediaFilter, ".wmv"}, {}, {&WindowsMediaFilter, ".wmv"}, "wmv"};
} // namespace

CWMVExtract::CWMVExtract(QWidget* parent) : CSpanExtract(parent, kLook), m_ope(*this) {}

CWMVExtract::~CWMVExtract() { WaitForWorker(); }

void CWMVExtract::Run(int) { OnExtract(); }

void CWMVExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    // A reader of its own: a file may be dropped while a run still uses the run's reader.
    ops::CWmvExtractOpe chooser(*this);
    ShowChosenSpan(chooser);
}

void CWMVExtract::OnExtract()
{
    RunOnce([this] {
        StartOnWorker(m_ope, [this] { return m_ope.StartCut(m_inputPath, m_outputPath, m_times.StartMs(), EndMsOf(m_times)); });
    });
}

int CWMVExtract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanWmvCut(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

} // namespace clipwerk::panels
