#pragma once

#include <QObject>
#include <QString>

class QLocale;
class QTranslator;
class QWidget;

namespace clipwerk::gui {

// The application object's shared part: accelerators, the settings folder name from
// Setting.ini, the help file beside the program and the routing of Help and About.
class CBaseApp : public QObject {
    Q_OBJECT
public:
    CBaseApp();
    ~CBaseApp() override;

    // The one application object, or null before it exists.
    static CBaseApp* Instance();

    // Installs the accelerator table (F10 = About, F1 = Help, in every window) and hands the
    // settings folder name to the platform. Returns 0.
    virtual int InitApp(int acceleratorId);
    // Opens FindDataFile(fileName) with its default application, without waiting.
    virtual void OpenHelpFile(const QString& fileName);
    // Help (57670) and About (57664), from any window.
    virtual void OnCommand(int id);

    // Key "RegPos" of section "SAVE" of Setting.ini (FindDataFile), default "Olvaris".
    // The value names one folder; anything that is not one path component gives the default.
    static QString ReadRegPos();
    // The same from the Setting.ini in folder (ending with '/').
    static QString ReadRegPos(const QString& folder);
    // The key name handed to the platform at start-up.
    QString RegistryKey() const { return m_registryKey; }

    // Qt's own texts (the file chooser's labels, the standard buttons) in the language of
    // locale, from the translations that come with Qt. The translator belongs to the
    // application; null when Qt has no translation for that language.
    static QTranslator* InstallQtTranslations(const QLocale& locale);

    // The window that owns the program: the main dialog while it runs.
    QWidget* MainWindow() const { return m_mainWindow; }
    void SetMainWindow(QWidget* w) { m_mainWindow = w; }

    // Folder of the running program, ending with '/'.
    static QString ModuleFolder();
    // Where a file that ships with the program lies: beside the program (the build tree),
    // else in ../share/clipwerk/ beside it (the installed layout). When neither has it,
    // the path beside the program.
    static QString FindDataFile(const QString& fileName);
    static QString FindDataFile(const QString& programFolder, const QString& fileName);

protected:
    virtual void OnAppAbout() {}
    virtual void OnHelp() {}
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString m_registryKey;
    QWidget* m_mainWindow = nullptr;
    bool m_accelerators = false;
};

// Opens a file that ships with the program (the manual) with its default application; the
// caller never waits. When nothing can open it, a box says so and gives the file's path.
void ShellOpenAsync(const QString& path);

} // namespace clipwerk::gui
