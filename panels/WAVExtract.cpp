#include "WAVExtract.h"

#include "DecWAV.h"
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
    ClearTimeFields(false);
    media::CDecWAV reader;
    const int32_t code = reader.Open(m_inputPath);
    const media::CAudioFormatBlock* format = code == 0 ? reader.GetAudioFormat() : nullptr;
    if (code != 0) {
        ClearTimeFields(true);
        m_inputPath.clear();
        m_outputPath.clear();
        UpdateData(false);
        ShowChoiceError(L"", code);
    } else {
        // Duration = blocks x bytes per block / bytes per second.
        const double bytesPerSecond = format ? format->Fields().nAvgBytesPerSec : 0.0;
        if (bytesPerSecond > 0.0) {
            SetTimeFields(true, static_cast<double>(format->Fields().nBlockAlign) *
                                    static_cast<double>(reader.GetAudioLength()) / bytesPerSecond);
        } else {
            ClearTimeFields(true);
        }
        UpdateData(false);
    }
    reader.Close();
}

} // namespace clipwerk::panels
