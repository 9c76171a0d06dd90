#include "WMVLinkerDlg.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CWMVLinkerDlg::CWMVLinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kWmvColor), m_ope(*this) {}

CWMVLinkerDlg::~CWMVLinkerDlg() { WaitForWorker(); }

bool CWMVLinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetDropFormats({ops::Container::Asf}, QStringLiteral("WMV or WMA"));
    SetFormatWord(QStringLiteral("WMV or WMA"));
    OnClicked(1071, [this] { AddFiles(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1059, [this] { BrowseOutput(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1063, [this] { OnLink(); });
    return true;
}

void CWMVLinkerDlg::OnLink()
{
    // While the previous run's workers are waited for, the window goes on working: a
    // second click then is not a second run.
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.empty()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    WaitForWorker();
    if (m_ope.Start(inputs, m_outputPath) == 0) {
        StartWorker([this] { m_ope.Wait(); });
    }
}

} // namespace clipwerk::panels
