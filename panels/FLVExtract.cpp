#include "FLVExtract.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CFLVExtract::CFLVExtract(QWidget* parent) : gui::CBaseExtract(parent, kFlvColor) {}

bool CFLVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetFormatWords(QStringLiteral("FLV"), QStringLiteral("FLV"));
    OnClicked(1053, [this] { BrowseInput(QString(), FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1059, [this] { BrowseOutput(FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1063, [this] { OnExtract(); });
    return true;
}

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
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    if (QWidget* run = GetDlgItem(gui::kIdRun)) {
        run->setEnabled(false);
    }
    ops::CFlvExtractOpe ope(*this);
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times));
}

} // namespace clipwerk::panels
