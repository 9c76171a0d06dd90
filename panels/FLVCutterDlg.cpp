#include "FLVCutterDlg.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
// The sound cut writes AAC as ADTS and PCM or G.711 as WAV; their names can be picked too.
const CPanelLook kLook = {kFlvColor, "FLV", "", "AVI or mp3", {ops::Container::Flv}, "FLV",
                          {&FlvFilter, ".flv"}, {},
                          {[] { return AviFilter() + Mp3Filter() + AacFilter() + WavFilter(); }, ".avi"}, "flv"};
} // namespace

CFLVCutterDlg::CFLVCutterDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CFLVCutterDlg::Run(int button) { OnCut(button == gui::kIdRunVideo); }

void CFLVCutterDlg::OnCut(bool video)
{
    RunOnce(
        [this, video] {
            // An empty field stays empty (no input was chosen): a bare extension would name
            // a hidden file in the current folder.
            if (!m_outputPath.empty()) {
                m_outputPath = ops::CFlvCutterOpe::OutputFor(m_outputPath, video, m_inputPath);
            }
            UpdateData(false);
        },
        [this, video] {
            ops::CFlvCutterOpe ope(*this);
            // The work gets its own copies: a file dropped while it runs changes only the fields.
            const std::wstring input = m_inputPath;
            const std::wstring output = m_outputPath;
            ope.Run(input, output, video);
        });
}

} // namespace clipwerk::panels
