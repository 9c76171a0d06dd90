#include "ClipwerkApp.h"

#include "AboutDlg.h"
#include "ClipwerkDlg.h"
#include "StartFiles.h"
#include "dialogs/UserSettings.h"

#include <QTimer>

namespace clipwerk::app {
namespace {
const QString kChoiceSection = QStringLiteral("Settings");
} // namespace

bool CClipwerkApp::InitInstance()
{
    InitApp(kAcceleratorTable);
    CClipwerkDlg dlg;
    SetMainWindow(&dlg);
    // Delivered when the modal loop has started, that is after the window's start-up.
    QTimer::singleShot(0, &dlg, [this, &dlg] {
        RestoreChoice(dlg);
        const CStartChoice start = ChooseStartPanel(m_startFiles);
        dlg.SelectOperation(start.format, start.operation);
        for (const QString& file : m_startFiles) {
            dlg.OnDropFile(file);
        }
    });
    dlg.DoModal();
    SaveChoice(dlg);
    SetMainWindow(nullptr);
    return false;
}

void CClipwerkApp::RestoreChoice(CClipwerkDlg& dlg)
{
    int format = -1;
    int operation = -1;
    if (gui::ReadSettingNumber(kChoiceSection, QStringLiteral("Format"), format) &&
        gui::ReadSettingNumber(kChoiceSection, QStringLiteral("Operation"), operation)) {
        dlg.SelectOperation(format, operation);
    }
}

void CClipwerkApp::SaveChoice(const CClipwerkDlg& dlg)
{
    gui::WriteSettingNumber(kChoiceSection, QStringLiteral("Format"), dlg.FormatRow());
    gui::WriteSettingNumber(kChoiceSection, QStringLiteral("Operation"), dlg.OperationRow());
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
