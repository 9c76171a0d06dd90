#include "ClipwerkApp.h"

#include "AboutDlg.h"
#include "ClipwerkDlg.h"

#include <QTimer>

namespace clipwerk::app {

bool CClipwerkApp::InitInstance()
{
    InitApp(kAcceleratorTable);
    CClipwerkDlg dlg;
    SetMainWindow(&dlg);
    // Delivered when the modal loop has started, that is after the window's start-up.
    QTimer::singleShot(0, &dlg, [this, &dlg] {
        for (const QString& file : m_startFiles) {
            dlg.OnDropFile(file);
        }
    });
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
