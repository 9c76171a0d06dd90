// The program as the desktop starts it: the files it ships found beside it (the build tree)
// or in ../share/clipwerk (the installed layout), and files named on its command line
// arriving at the window as drops.
#include "BaseApp.h"
#include "BaseCutter.h"
#include "ClipwerkApp.h"
#include "ClipwerkDlg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace clipwerk;

namespace {
void Touch(const QString& path)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[SAVE]\nRegPos=Elsewhere\n");
}
} // namespace

class InstalledLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void DataFilesAreFoundBesideTheProgramElseInShare()
    {
        QTemporaryDir root;
        const QString bin = root.path() + QStringLiteral("/bin/");
        QDir().mkpath(bin);
        const QString name = QStringLiteral("Setting.ini");
        // Neither: the place beside the program, where a missing file gives the defaults.
        QCOMPARE(gui::CBaseApp::FindDataFile(bin, name), bin + name);
        QCOMPARE(gui::CBaseApp::ReadRegPos(bin), QStringLiteral("Olvaris"));
        Touch(root.path() + QStringLiteral("/share/clipwerk/Setting.ini"));
        QCOMPARE(gui::CBaseApp::FindDataFile(bin, name), root.path() + QStringLiteral("/share/clipwerk/Setting.ini"));
        Touch(bin + name);
        QCOMPARE(gui::CBaseApp::FindDataFile(bin, name), bin + name);
    }

    void FilesNamedAtStartArriveAsDrops()
    {
        QTemporaryDir dir;
        const QString movie = dir.filePath(QStringLiteral("holiday.avi"));
        Touch(movie);
        app::CClipwerkApp app;
        app.SetStartFiles({movie});
        QString input;
        QString output;
        QTimer::singleShot(100, [&] {
            auto* main = dynamic_cast<app::CClipwerkDlg*>(app.MainWindow());
            QVERIFY(main != nullptr);
            auto* cutter = dynamic_cast<gui::CBaseCutter*>(main->Panel(0));
            input = QString::fromStdWString(cutter->InputPath());
            output = QString::fromStdWString(cutter->OutputPath());
            main->SysCommandClose();
        });
        app.InitInstance();
        QCOMPARE(input, movie);
        QCOMPARE(output, dir.filePath(QStringLiteral("holiday_cut.avi")));
    }
};

QTEST_MAIN(InstalledLayoutTest)
#include "InstalledLayoutTest.moc"
