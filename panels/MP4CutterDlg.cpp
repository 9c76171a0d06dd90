#include "MP4CutterDlg.h"

#include "ops/Mp4Ops.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kMp4Color, "MP4/MOV", "", "MP4 or M4A", {ops::Container::Mp4}, "MP4/MOV",
                          {&Mp4Filter, ".mp4"}, {}, {&Mp4Filter, ".mp4"}, "mp4"};
} // namespace

CMP4CutterDlg::CMP4CutterDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CMP4CutterDlg::Run(int button) { OnCut(button == gui::kIdRunVideo); }

void CMP4CutterDlg::OnCut(bool video)
{
    RunOnce(
        [this, video] {
            if (!m_outputPath.empty()) {
                m_outputPath = ops::CMp4CutterOpe::OutputFor(m_outputPath, video, m_inputPath);
            }
            UpdateData(false);
        },
        [this, video] {
            ops::CMp4CutterOpe ope(*this);
            const std::wstring input = m_inputPath;
            const std::wstring output = m_outputPath;
            ope.Run(input, output, video);
        });
}

} // namespace clipwerk::panels
