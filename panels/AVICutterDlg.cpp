#include "AVICutterDlg.h"

#include "ops/AviSplit.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
// The sound cut writes AAC as ADTS; that name can be picked too.
const CPanelLook kLook = {kAviColor, "AVI", "", "AVI or WAV", {ops::Container::Avi}, "AVI",
                          {&AviFilter, ".avi"}, {}, {[] { return AviFilter() + WavFilter() + AacFilter(); }, ".avi"}, "avi"};
} // namespace

CAVICutterDlg::CAVICutterDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CAVICutterDlg::Run(int button) { OnCut(button == gui::kIdRunVideo); }

void CAVICutterDlg::OnCut(bool video)
{
    RunOnce(
        [this, video] {
            // An empty field stays empty: no input was chosen, and a bare extension would
            // name a hidden file in the current folder.
            if (!m_outputPath.empty()) {
                m_outputPath = ops::CAviCutterOpe::OutputFor(m_outputPath, video, m_inputPath);
            }
            UpdateData(false);
        },
        [this, video] {
            ops::CAviCutterOpe ope(*this);
            // The work gets its own copies: a file dropped while it runs changes only the fields.
            const std::wstring input = m_inputPath;
            const std::wstring output = m_outputPath;
            ope.Run(input, output, video);
        });
}

} // namespace clipwerk::panels
