#include "WAVExtract.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CWAVExtract::CWAVExtract(QWidget* parent) : gui::CBaseExtract(parent, kWavColor) {}

bool CWAVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetFormatWords(QStringLiteral("WAV"), QStringLiteral("WAV"));
    OnClicked(1053, [this] { BrowseInput(QString(), WavAudioFilter(), QStringLiteral(".wav")); });
    OnClicked(1059, [this] { BrowseOutput(WavFilter(), QStringLiteral(".wav")); });
    return true;
}

void CWAVExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    // A new input starts its range at the beginning.
    for (int f = kStartHours; f <= kStartMilliseconds; ++f) {
        m_times.values[f] = 0;
    }
    UpdateData(false);
}

} // namespace clipwerk::panels
