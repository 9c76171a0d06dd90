#include "WMVCutterDlg.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CWMVCutterDlg::CWMVCutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kWmvColor), m_ope(*this) {}

CWMVCutterDlg::~CWMVCutterDlg() { WaitForWorker(); }

bool CWMVCutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetDropFormats({ops::Container::Asf}, QStringLiteral("WMV or WMA"));
    SetFormatWords(QStringLiteral("WMV"), QStringLiteral("WMV or WMA"));
    OnClicked(1053, [this] { BrowseInput(QString(), WmvFilter(), QStringLiteral(".wmv")); });
    OnClicked(1059, [this] { BrowseOutput(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1061, [this] { OnCut(true); });
    OnClicked(1062, [this] { OnCut(false); });
    return true;
}

void CWMVCutterDlg::OnCut(bool video)
{
    // While the previous run's workers are waited for, the window goes on working: a
    // second click then is not a second run.
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    // An empty field stays empty (no input was chosen): a bare extension would name a
    // hidden file in the current folder.
    if (!m_outputPath.empty()) {
        m_outputPath = ops::CWmvCutterOpe::OutputFor(m_outputPath, video);
    }
    UpdateData(false);
    if (!ClearToRun(*this)) {
        return;
    }
    // After Stop the previous copy may still be ending; it finishes before the next begins.
    WaitForWorker();
    if (m_ope.Start(m_inputPath, m_outputPath, video) == 0) {
        StartWorker([this] { m_ope.Wait(); });
    }
}

} // namespace clipwerk::panels
