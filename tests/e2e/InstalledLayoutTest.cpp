// The program as the desktop starts it: the files it ships found beside it (the build tree)
// or in ../share/clipwerk (the installed layout), and files named on its command line
// opening the panel of their format, where they arrive as drops.
#include "app/AboutDlg.h"
#include "dialogs/BaseApp.h"
#include "dialogs/BaseOpe.h"
#include "dialogs/BaseCutter.h"
#include "app/ClipwerkApp.h"
#include "app/ClipwerkDlg.h"
#include "app/StartFiles.h"
#include "dialogs/UiServices.h"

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
// What the window showed when it ran with files given at start.
struct StartRun {
    int format = -1;
    int panel = -1;
    QList<int> visiblePanels;
    QStringList inputs;
    QStringList boxes;
};

StartRun Start(const QStringList& files)
{
    StartRun run;
    gui::SetMessageBoxHandler([&run](const gui::CMessageBoxRequest& r) { run.boxes << r.text; });
    app::CClipwerkApp app;
    app.SetStartFiles(files);
    QTimer::singleShot(100, [&] {
        auto* main = dynamic_cast<app::CClipwerkDlg*>(app.MainWindow());
        if (main == nullptr) {
            return;
        }
        run.format = main->FormatRow();
        run.panel = main->CurrentPanel();
        for (int i = 0; i < app::kPanelCount; ++i) {
            if (main->Panel(i)->isVisible()) {
                run.visiblePanels << i;
            }
        }
        if (auto* ope = dynamic_cast<gui::CBaseOpe*>(main->Panel(run.panel))) {
            for (const std::wstring& input : ope->InputPaths()) {
                run.inputs << QString::fromStdWString(input);
            }
        }
        main->SysCommandClose();
    });
    app.InitInstance();
    gui::SetMessageBoxHandler({});
    return run;
}

} // namespace

class InstalledLayoutTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
private slots:
    // Every start begins without remembered choices.
    void init()
    {
        m_config.remove();
        QVERIFY(QDir().mkpath(m_config.path()));
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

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

    void AboutLinkFindsTheManualInTheInstalledTree()
    {
        QTemporaryDir root;
        const QString bin = root.path() + QStringLiteral("/bin/");
        QDir().mkpath(bin);
        const QString manual = root.path() + QStringLiteral("/share/clipwerk/Clipwerk.html");
        Touch(manual);
        QCOMPARE(app::CMyAboutDlg::SiteAddress(bin), manual);
        // The build tree: the manual beside the program.
        QCOMPARE(app::CMyAboutDlg::SiteAddress(), gui::CBaseApp::FindDataFile(QStringLiteral("Clipwerk.html")));
        QVERIFY(QFile::exists(app::CMyAboutDlg::SiteAddress()));
    }

    void FilesGivenAtStartOpenThePanelOfTheirFormat_data()
    {
        QTest::addColumn<QStringList>("files");   // under the test data; "~name" is a copy named name
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("panel");
        const auto one = [](const char* f) { return QStringList{QString::fromLatin1(f)}; };
        QTest::newRow("AVI") << one("avi/mpeg4_mp3.avi") << 0 << 0;
        QTest::newRow("WAV: extraction") << one("wav/pcm16.wav") << 1 << 5;
        QTest::newRow("WMV") << one("wmv/wmv2_wmav2.wmv") << 2 << 6;
        QTest::newRow("WMA: extraction") << one("wmv/wmav2_only.wma") << 3 << 9;
        QTest::newRow("FLV") << one("flv/flv1_mp3.flv") << 4 << 10;
        QTest::newRow("ASF with video") << one("wmv/msmpeg4v3.asf") << 2 << 6;
        QTest::newRow("ASF of sound only") << QStringList{QStringLiteral("wmv/wmav2_only.wma~sound.asf")} << 3 << 9;
        // The streams decide over the name: a WMA named .wmv is sound.
        QTest::newRow("WMA named .wmv") << QStringList{QStringLiteral("wmv/wmav2_only.wma~talk.wmv")} << 3 << 9;
        QTest::newRow("WMV named .wma") << QStringList{QStringLiteral("wmv/wmv2_wmav2.wmv~film.wma")} << 2 << 6;
        QTest::newRow("content over name") << QStringList{QStringLiteral("flv/flv1_mp3.flv~clip.avi")} << 4 << 10;
        QTest::newRow("several AVI") << QStringList{QStringLiteral("avi/mpeg4_mp3_b.avi"), QStringLiteral("avi/mpeg4_mp3.avi")}
                                     << 0 << 2;
        QTest::newRow("several WAV") << QStringList{QStringLiteral("wav/pcm16_b.wav"), QStringLiteral("wav/pcm16.wav"),
                                                    QStringLiteral("wav/pcm8.wav")}
                                     << 1 << 4;
        QTest::newRow("several WMV") << QStringList{QStringLiteral("wmv/wmv2_wmav2_b.wmv"), QStringLiteral("wmv/wmv2_wmav2.wmv")}
                                     << 2 << 8;
        QTest::newRow("several WMA") << QStringList{QStringLiteral("wmv/wmav2_only_b.wma"), QStringLiteral("wmv/wmav2_only.wma")}
                                     << 3 << 8;
        QTest::newRow("several FLV") << QStringList{QStringLiteral("flv/flv1_mp3_b.flv"), QStringLiteral("flv/flv1_mp3.flv")}
                                     << 4 << 11;
        QTest::newRow("one MOV") << QStringList{QStringLiteral("mp4/tmcd.mov")} << 5 << 13;
        QTest::newRow("M4A by its bytes under another name")
            << QStringList{QStringLiteral("mp4/audio_only.m4a~sound.bin")} << 5 << 13;
        QTest::newRow("several MP4") << QStringList{QStringLiteral("mp4/chapter01.mp4"), QStringLiteral("mp4/chapter02.mp4")}
                                     << 5 << 15;
    }
    void FilesGivenAtStartOpenThePanelOfTheirFormat()
    {
        QFETCH(QStringList, files);
        QFETCH(int, format);
        QFETCH(int, panel);
        QTemporaryDir dir;
        QStringList paths;
        for (const QString& f : files) {
            const qsizetype copy = f.indexOf(QLatin1Char('~'));
            const QString source = QStringLiteral(CLIPWERK_TEST_DATA "/") + f.left(copy);
            if (copy < 0) {
                paths << source;
                continue;
            }
            paths << dir.filePath(f.mid(copy + 1));
            if (copy > 0) {
                QVERIFY(QFile::copy(source, paths.back()));
            }
        }
        const StartRun run = Start(paths);
        QVERIFY2(run.boxes.isEmpty(), qPrintable(run.boxes.join(QLatin1Char('|'))));
        QCOMPARE(run.format, format);
        QCOMPARE(run.panel, panel);
        QCOMPARE(run.visiblePanels, QList<int>{panel});
        // The separation's input field, or the connection's list in the order given.
        QCOMPARE(run.inputs, paths);
    }

    void FilesOfAnUnknownKindGoToThePanelShownAtStart()
    {
        QTemporaryDir dir;
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        Touch(notes);
        const StartRun run = Start({notes});
        QCOMPARE(run.format, 0);
        QCOMPARE(run.panel, 0);
        QCOMPARE(run.inputs, QStringList{notes});
        // Where the bytes tell nothing (no such file yet), the name decides.
        const app::CStartChoice wav = app::ChooseStartPanel({dir.filePath(QStringLiteral("gone.WAV"))});
        QCOMPARE(wav.format, 1);
        QCOMPARE(wav.operation, 1);
        QCOMPARE(app::ChooseStartPanel({notes, notes}).format, -1);
        QCOMPARE(app::ChooseStartPanel({}).format, -1);
    }
};

QTEST_MAIN(InstalledLayoutTest)
#include "InstalledLayoutTest.moc"
