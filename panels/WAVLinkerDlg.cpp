#include "WAVLinkerDlg.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CWAVLinkerDlg::CWAVLinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kWavColor), m_ope(*this) {}

bool CWAVLinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetDropFormats({ops::Container::Wav, ops::Container::Avi}, QStringLiteral("WAV or AVI"));
    SetFormatWord(QStringLiteral("WAV"));
    OnClicked(1071, [this] { AddFiles(WavAudioFilter(), QStringLiteral(".wav")); });
    OnClicked(1059, [this] { BrowseOutput(WavFilter(), QStringLiteral(".wav")); });
    OnClicked(1063, [this] { OnLink(); });
    return true;
}

void CWAVLinkerDlg::OnLink()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.empty()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    const std::wstring output = m_outputPath;
    m_ope.Run(inputs, output);
}

} // namespace clipwerk::panels
