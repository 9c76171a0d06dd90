#pragma once

#include "dialogs/BaseApp.h"

#include <QStringList>

namespace clipwerk::app {

class CClipwerkDlg;

// The help file beside the program.
inline constexpr char kHelpFileName[] = "Clipwerk.html";
constexpr int kAcceleratorTable = 131;

// The application object: prepares accelerators and the settings folder, runs the main
// window modally, and answers Help and About from every window.
class CClipwerkApp : public gui::CBaseApp {
    Q_OBJECT
public:
    // Runs the program; returns when the main window has closed.
    bool InitInstance();

    // Files named on the command line (the desktop's "Open with"). Once the window runs,
    // the format of the first file and the operation that fits it are chosen (see
    // ChooseStartPanel) and each file arrives at that panel as a dropped file; files of
    // an unknown kind go to the panel shown at start.
    void SetStartFiles(const QStringList& files) { m_startFiles = files; }

    // The format and operation of the last run of the program, chosen again at start.
    static void RestoreChoice(CClipwerkDlg& dlg);
    static void SaveChoice(const CClipwerkDlg& dlg);

    // True while the About box is open (a second F10 then does nothing).
    bool IsAboutOpen() const { return m_aboutOpen; }

protected:
    void OnAppAbout() override;
    void OnHelp() override;

private:
    bool m_aboutOpen = false;
    QStringList m_startFiles;
};

} // namespace clipwerk::app
