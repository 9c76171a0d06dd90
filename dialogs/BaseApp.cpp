#include "BaseApp.h"

#include "BaseDialog.h"
#include "core/Texts.h"
#include "win/IniFile.h"
#include "win/ModulePath.h"
#include "UiServices.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace clipwerk::gui {
namespace {

CBaseApp* g_instance = nullptr;
constexpr int kAcceleratorTable = 131;
const QString kDefaultRegPos = QStringLiteral("Olvaris");

bool IsOneComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

} // namespace

CBaseApp::CBaseApp() { g_instance = this; }

CBaseApp::~CBaseApp()
{
    if (m_accelerators && qApp) {
        qApp->removeEventFilter(this);
    }
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

CBaseApp* CBaseApp::Instance() { return g_instance; }

int CBaseApp::InitApp(int acceleratorId)
{
    // The program has one accelerator table; any other ID loads nothing.
    if (acceleratorId == kAcceleratorTable && qApp && !m_accelerators) {
        qApp->installEventFilter(this);
        m_accelerators = true;
    }
    m_registryKey = ReadRegPos();
    // The platform's own per-application settings go to <RegPos>/<application name>.
    QCoreApplication::setOrganizationName(m_registryKey);
    return 0;
}

QString CBaseApp::ModuleFolder()
{
    QString folder = Qs(win::GetModuleFolder());
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    }
    return folder;
}

QString CBaseApp::FindDataFile(const QString& fileName) { return FindDataFile(ModuleFolder(), fileName); }

QString CBaseApp::FindDataFile(const QString& programFolder, const QString& fileName)
{
    const QString beside = programFolder + fileName;
    if (QFileInfo::exists(beside)) {
        return beside;
    }
    const QString shared = QDir::cleanPath(programFolder + QStringLiteral("../share/clipwerk/") + fileName);
    return QFileInfo::exists(shared) ? shared : beside;
}

QString CBaseApp::ReadRegPos()
{
    const QString ini = FindDataFile(QStringLiteral("Setting.ini"));
    return ReadRegPos(ini.left(ini.lastIndexOf(QLatin1Char('/')) + 1));
}

QString CBaseApp::ReadRegPos(const QString& folder)
{
    const QString value = Qs(win::ReadRegPos(Ws(folder)));
    return IsOneComponent(value) ? value : kDefaultRegPos;
}

QTranslator* CBaseApp::InstallQtTranslations(const QLocale& locale)
{
    auto* translator = new QTranslator(qApp);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

void CBaseApp::OpenHelpFile(const QString& fileName)
{
    ShellOpenAsync(FindDataFile(fileName));
}

void CBaseApp::OnCommand(int id)
{
    if (id == kCmdAbout) {
        OnAppAbout();
    } else if (id == kCmdHelp) {
        OnHelp();
    }
}

bool CBaseApp::eventFilter(QObject* watched, QEvent* e)
{
    // F10 without modifiers is the About command and F1 the Help command (as the context
    // menu names them) wherever the focus is. Every widget of the window sees the key on
    // its way up, so only the first delivery counts.
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() == Qt::NoModifier && !k->isAutoRepeat() &&
            (k->key() == Qt::Key_F10 || k->key() == Qt::Key_F1)) {
            OnCommand(k->key() == Qt::Key_F10 ? kCmdAbout : kCmdHelp);
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

void ShellOpenAsync(const QString& path)
{
    OpenWithDefaultApplication(path, [path] {
        QWidget* owner = CBaseApp::Instance() ? CBaseApp::Instance()->MainWindow() : nullptr;
        ShowMessageBox({owner, QStringLiteral("Clipwerk"),
                        Qs(LoadTextPair(ids::kNoViewer)).arg(QDir::toNativeSeparators(path)), BoxIcon::Warning});
    });
}

} // namespace clipwerk::gui
