#include "WMVCutterDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kWmvColor, "WMV", "", "WMV or WMA", {ops::Container::Asf}, "WMV or WMA",
                          {&WmvFilter, ".wmv"}, {}, {&WindowsMediaFilter, ".wmv"}, "wmv"};
} // namespace

CWMVCutterDlg::CWMVCutterDlg(QWidget* parent) : CPanelBase(parent, kLook), m_ope(*this) {}

CWMVCutterDlg::~CWMVCutterDlg() { WaitForWorker(); }

void CWMVCutterDlg::Run(int button) { OnCut(button == gui::kIdRunVideo); }

void CWMVCutterDlg::OnCut(bool video)
{
    RunOnce(
        [this, video] {
            // An empty field stays empty (no input was chosen): a bare extension would name
            // a hidden file in the current folder.
            if (!m_outputPath.empty()) {
                m_outputPath = ops::CWmvCutterOpe::OutputFor(m_outputPath, video);
            }
            UpdateData(false);
        },
        [this, video] { StartOnWorker(m_ope, [&] { return m_ope.Start(m_inputPath, m_outputPath, video); }); });
}

} // namespace clipwerk::panels
