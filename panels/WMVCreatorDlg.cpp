#include "WMVCreatorDlg.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CWMVCreatorDlg::CWMVCreatorDlg(QWidget* parent) : gui::CBaseCreator(parent, kWmvColor), m_ope(*this) {}

CWMVCreatorDlg::~CWMVCreatorDlg() { WaitForWorker(); }

bool CWMVCreatorDlg::OnInitDialog()
{
    CBaseCreator::OnInitDialog();
    SetDropFormats({ops::Container::Asf}, QStringLiteral("WMV or WMA"));
    SetFormatWords(QStringLiteral("WMV"), QStringLiteral("WMV or WMA"), QStringLiteral("WMV"));
    OnClicked(1053, [this] { BrowseSource(QString(), WmvFilter(), QStringLiteral(".wmv"), true); });
    OnClicked(1056, [this] { BrowseSource(QString(), WmaAudioFilter(), QStringLiteral(".wma"), false); });
    OnClicked(1059, [this] { BrowseOutput(WmvFilter(), QStringLiteral(".wmv")); });
    OnClicked(1063, [this] { OnCombine(); });
    return true;
}

void CWMVCreatorDlg::OnCombine()
{
    // While the previous run's workers are waited for, the window goes on working: a
    // second click then is not a second run.
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    WaitForWorker();
    if (m_ope.Start(m_videoPath, m_soundPath, m_outputPath) == 0) {
        StartWorker([this] { m_ope.Wait(); });
    }
}

void CWMVCreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".wmv"), QStringLiteral(".wma"));
}

} // namespace clipwerk::panels
