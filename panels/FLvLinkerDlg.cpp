#include "FLvLinkerDlg.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kFlvColor, "", "", "FLV", {ops::Container::Flv}, "FLV", {&FlvFilter, ".flv"}, {},
                          {&FlvFilter, ".flv"}};
} // namespace

CFLvLinkerDlg::CFLvLinkerDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CFLvLinkerDlg::Run(int) { OnLink(); }

void CFLvLinkerDlg::OnLink()
{
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.size() < 2) {
        return;
    }
    RunOnce([this, &inputs] {
        ops::CFlvLinkerOpe ope(*this);
        const std::wstring output = m_outputPath;
        ope.Run(inputs, output);
    });
}

} // namespace clipwerk::panels
