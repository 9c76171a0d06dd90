#include "MP4LinkerDlg.h"

#include "ops/Mp4Ops.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kMp4Color, "", "", "MP4/MOV", {ops::Container::Mp4}, "MP4/MOV", {&Mp4Filter, ".mp4"}, {},
                          {&Mp4Filter, ".mp4"}};
} // namespace

CMP4LinkerDlg::CMP4LinkerDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CMP4LinkerDlg::Run(int) { OnLink(); }

void CMP4LinkerDlg::OnLink()
{
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.empty()) {
        return;
    }
    RunOnce([this, &inputs] {
        ops::CMp4LinkerOpe ope(*this);
        const std::wstring output = m_outputPath;
        ope.Run(inputs, output);
    });
}

} // namespace clipwerk::panels
