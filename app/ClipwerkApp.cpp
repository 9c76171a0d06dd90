#include "ClipwerkApp.h"

#include "AboutDlg.h"
#include "ClipwerkDlg.h"

namespace clipwerk::app {

bool CClipwerkApp::InitInstance()
{
    InitApp(kAcceleratorTable);
    CClipwerkDlg dlg;
    SetMainWindow(&dlg);
    dlg.DoModal();
    SetMainWindow(nullptr);
    return false;
}

void CClipwerkApp::OnAppAbout()
{
    if (m_aboutOpen) {
        return;
    }
    m_aboutOpen = true;
    CMyAboutDlg about;
    about.DoModal();
    m_aboutOpen = false;
}

void CClipwerkApp::OnHelp() { OpenHelpFile(QString::fromLatin1(kHelpFileName)); }

} // namespace clipwerk::app
