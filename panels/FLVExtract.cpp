#include "FLVExtract.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kFlvColor, "FLV", "", "FLV", {ops::Container::Flv}, "FLV", {&FlvFilter, ".flv"}, {},
                          {&FlvFilter, ".flv"}, "flv"};
} // namespace

CFLVExtract::CFLVExtract(QWidget* parent) : CPanelBase(parent, kLook) {}

void CFLVExtract::Run(int) { OnExtract(); }

void CFLVExtract::OnDropFile(const QString& path)
{
    if (m_busy) {
        return;
    }
    CBaseExtract::OnDropFile(path);
    // An input the library cannot read keeps the fields as they are; the status line tells
    // why (the plan's answer), and a run would show the numbered error.
    ops::CFieldTime start;
    ops::CFieldTime end;
    if (ops::CFlvExtractOpe::ChooseInput(m_inputPath, start, end) == 0) {
        PutTime(m_times, false, start);
        PutTime(m_times, true, end);
        RememberShownEnd();
        UpdateData(false);
    }
}

int CFLVExtract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanFlvCut(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

void CFLVExtract::OnExtract()
{
    RunOnce([this] {
        if (QWidget* run = GetDlgItem(gui::kIdRun)) {
            run->setEnabled(false);
        }
        ops::CFlvExtractOpe ope(*this);
        const std::wstring input = m_inputPath;
        const std::wstring output = m_outputPath;
        ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times));
    });
}

} // namespace clipwerk::panels
