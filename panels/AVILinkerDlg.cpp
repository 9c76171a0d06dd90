#include "AVILinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kAviColor, "", "", "AVI", {ops::Container::Avi}, "AVI", {&AviFilter, ".avi"}, {},
                          {&AviFilter, ".avi"}};
} // namespace

CAVILinkerDlg::CAVILinkerDlg(QWidget* parent) : CPanelBase(parent, kLook), m_ope(*this) {}

void CAVILinkerDlg::Run(int) { OnLink(); }

void CAVILinkerDlg::OnLink()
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
