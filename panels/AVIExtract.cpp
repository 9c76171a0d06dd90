#include "AVIExtract.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CAVIExtract::CAVIExtract(QWidget* parent) : gui::CBaseExtract(parent, kAviColor), m_ope(*this) {}

bool CAVIExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetDropFormats({ops::Container::Avi}, QStringLiteral("AVI"));
    SetFormatWords(QStringLiteral("AVI"), QStringLiteral("AVI"));
    OnClicked(1053, [this] { BrowseInput(QString(), AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1063, [this] { OnExtract(); });
    return true;
}

void CAVIExtract::OnDropFile(const QString& path)
{
    // The run reads the frame rate and the reader of the chosen input: while it is active
    // (a drop can arrive during its progress updates) the input stays as it is.
    if (m_busy) {
        return;
    }
    CBaseExtract::OnDropFile(path);
    ops::CFieldTime start;
    ops::CFieldTime end;
    const int code = m_ope.ChooseInput(m_inputPath, start, end);
    PutTime(m_times, false, start);
    PutTime(m_times, true, end);
    RememberShownEnd();
    if (code != 0) {
        m_inputPath.clear();
        m_outputPath.clear();
    }
    UpdateData(false);
    if (code != 0) {
        ShowChoiceError(L"", code);
    }
}

void CAVIExtract::OnExtract()
{
    // The run reads the chosen input's frame rate: a typed input is chosen before the run
    // begins, while drops are still taken.
    if (!m_busy) {
        TakeTypedInputs();
    }
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    m_ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times));
}

int CAVIExtract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanAviCutTimes(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

} // namespace clipwerk::panels
