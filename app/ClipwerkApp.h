#pragma once

#include "BaseApp.h"

#include <QStringList>

namespace clipwerk::app {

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

    // Files named on the command line (the desktop's "Open with"): each arrives at the
    // main window as a dropped file once the window runs.
    void SetStartFiles(const QStringList& files) { m_startFiles = files; }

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
