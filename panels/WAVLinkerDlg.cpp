#include "WAVLinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CWAVLinkerDlg::CWAVLinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kWavColor) {}

bool CWAVLinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetFormatWord(QStringLiteral("WAV"));
    OnClicked(1071, [this] { AddFiles(WavAudioFilter(), QStringLiteral(".wav")); });
    OnClicked(1059, [this] { BrowseOutput(WavFilter(), QStringLiteral(".wav")); });
    return true;
}

} // namespace clipwerk::panels
