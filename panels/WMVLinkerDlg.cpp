#include "WMVLinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kWmvColor, "", "", "WMV or WMA", {ops::Container::Asf}, "WMV or WMA",
                          {&WindowsMediaFilter, ".wmv"}, {}, {&WindowsMediaFilter, ".wmv"}};
} // namespace

CWMVLinkerDlg::CWMVLinkerDlg(QWidget* parent) : CPanelBase(parent, kLook), m_ope(*this) {}

CWMVLinkerDlg::~CWMVLinkerDlg() { WaitForWorker(); }

void CWMVLinkerDlg::Run(int) { OnLink(); }

void CWMVLinkerDlg::OnLink()
{
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.empty()) {
        return;
    }
    RunOnce([this, &inputs] { StartOnWorker(m_ope, [&] { return m_ope.Start(inputs, m_outputPath); }); });
}

} // namespace clipwerk::panels
