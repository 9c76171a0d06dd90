#include "WAVLinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kWavColor, "", "", "WAV", {ops::Container::Wav, ops::Container::Avi}, "WAV or AVI",
                          {&WavAudioFilter, ".wav"}, {}, {&WavFilter, ".wav"}};
} // namespace

CWAVLinkerDlg::CWAVLinkerDlg(QWidget* parent) : CPanelBase(parent, kLook), m_ope(*this) {}

void CWAVLinkerDlg::Run(int) { OnLink(); }

void CWAVLinkerDlg::OnLink()
{
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.empty()) {
        return;
    }
    RunOnce([this, &inputs] {
        const std::wstring output = m_outputPath;
        m_ope.Run(inputs, output);
    });
}

} // namespace clipwerk::panels
