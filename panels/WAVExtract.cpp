#include "WAVExtract.h"

#include "ops/AviExtract.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CWAVExtract::CWAVExtract(QWidget* parent) : gui::CBaseExtract(parent, kWavColor) {}

bool CWAVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetDropFormats({ops::Container::Wav, ops::Container::Avi}, QStringLiteral("WAV or AVI"));
    SetFormatWords(QStringLiteral("WAV"), QStringLiteral("WAV"));
    OnClicked(1053, [this] { BrowseInput(QString(), WavAudioFilter(), QStringLiteral(".wav")); });
    OnClicked(1059, [this] { BrowseOutput(WavFilter(), QStringLiteral(".wav")); });
    OnClicked(1063, [this] { OnExtract(); });
    return true;
}

void CWAVExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    ops::CWavExtractOpe ope(*this);
    ops::CFieldTime start;
    ops::CFieldTime end;
    const int code = ope.ChooseInput(m_inputPath, start, end);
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

void CWAVExtract::OnExtract()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CWavExtractOpe ope(*this);
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times));
}

int CWAVExtract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanWavCutTimes(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

} // namespace clipwerk::panels
