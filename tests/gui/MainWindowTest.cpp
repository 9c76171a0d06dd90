// The main window, the application object and the About box.
#include "app/AboutDlg.h"
#include "dialogs/BaseOpe.h"
#include "controls/BmpColorBtn.h"
#include "app/ClipwerkApp.h"
#include "app/ClipwerkDlg.h"
#include "GuiTestSupport.h"
#include "controls/TitleBar.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <functional>

using namespace clipwerk;
using namespace clipwerk::app;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;

namespace {

// An application object that records the commands it receives.
class CCommandRecorder : public CBaseApp {
public:
    std::vector<int> commands;
    void OnCommand(int id) override { commands.push_back(id); }
};

struct CMainFixture {
    CClipwerkDlg dlg;
    CMainFixture()
    {
        dlg.CreatePanel(nullptr);
        dlg.show();
    }
    void ChooseFormat(int row)
    {
        dlg.FormatList()->setCurrentIndex(row);
        emit dlg.FormatList()->activated(row);
    }
    void ChooseOperation(int row)
    {
        dlg.OperationList()->setCurrentIndex(row);
        emit dlg.OperationList()->activated(row);
    }
    QStringList Operations() const
    {
        QStringList texts;
        for (int i = 0; i < dlg.OperationList()->count(); ++i) {
            texts << dlg.OperationList()->itemText(i);
        }
        return texts;
    }
    int VisiblePanel() const
    {
        int visible = -1;
        for (int i = 0; i < kPanelCount; ++i) {
            if (dlg.Panel(i)->isVisible()) {
                if (visible >= 0) {
                    return -2;   // more than one
                }
                visible = i;
            }
        }
        return visible;
    }
    ColorRef CaptionColour(int id) const { return dlg.Item<CBmpColorBtn>(id)->BackgroundColor(); }
    CBaseOpe* Ope(int index) const { return dynamic_cast<CBaseOpe*>(dlg.Panel(index)); }
};

// Counts the events of one type that reach the objects a predicate picks.
struct CEventCounter : QObject {
    QEvent::Type type;
    std::function<bool(QObject*)> picks;
    int count = 0;
    CEventCounter(QEvent::Type t, std::function<bool(QObject*)> p) : type(t), picks(std::move(p))
    {
        qApp->installEventFilter(this);
    }
    ~CEventCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == type && picks(o)) {
            ++count;
        }
        return false;
    }
};

void WriteIni(const QString& folder, const QByteArray& text)
{
    QFile f(folder + QStringLiteral("/Setting.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UseEnglish(); }

    void StartsWithAviSeparationOnPanelZero()
    {
        CMainFixture m;
        QCOMPARE(m.dlg.FormatList()->currentText(), QStringLiteral("AVI"));
        QCOMPARE(m.dlg.OperationList()->currentText(), QStringLiteral("Video Audio Separation"));
        QCOMPARE(m.Operations().size(), 4);
        QCOMPARE(m.VisiblePanel(), 0);
        QCOMPARE(m.dlg.CurrentPanel(), 0);
        QCOMPARE(m.dlg.Panels().GetCount(), kPanelCount);
        QVERIFY(!m.dlg.windowIcon().isNull());
        QCOMPARE(m.dlg.Item<CTitleBar>(kIdTitleBar)->Title(), QStringLiteral("Clipwerk"));
        for (int id : {kIdTitleBar, kIdAbout, kIdHelp, kIdMinimise, kIdClose}) {
            QCOMPARE(m.CaptionColour(id), ColorRef(0x8080FF));
            QCOMPARE(m.dlg.Item<CBmpColorBtn>(id)->TransparentColor(), ColorRef(0x808080));
            QVERIFY(!m.dlg.Item<CBmpColorBtn>(id)->BitmapDC().GetBitmapSize().isEmpty());
        }
        // The caption buttons' tips are their template texts.
        QCOMPARE(ControlText(m.dlg.GetDlgItem(kIdAbout)), QStringLiteral("About..."));
        QCOMPARE(ControlText(m.dlg.GetDlgItem(kIdClose)), QStringLiteral("Close"));
    }

    void JapaneseSystemShowsJapaneseOperations()
    {
        UseJapanese();
        CMainFixture m;
        QCOMPARE(m.Operations(), (QStringList{QStringLiteral("映像音声分離"), QStringLiteral("映像音声合体"),
                                              QStringLiteral("動画ファイル連結"), QStringLiteral("動画区間抽出")}));
        QCOMPARE(m.dlg.FormatList()->itemText(3), QStringLiteral("WMA"));
    }

    void PanelAreaSpansTheWindowBelowTheLists()
    {
        CMainFixture m;
        const QRect ops = m.dlg.GetDlgItem(kIdOperationList)->geometry();
        QCOMPARE(ops.right(), m.dlg.width() - 1);
        QCOMPARE(ops.left(), m.dlg.Units().X(48));
        const QRect panel = m.dlg.Panel(0)->geometry();
        QCOMPARE(panel, QRect(0, ops.bottom() + 1, m.dlg.width(), m.dlg.height() - ops.bottom() - 1));
        QCOMPARE(m.dlg.Panel(12)->geometry(), panel);
        QVERIFY(!m.dlg.GetDlgItem(kIdPanelArea)->isVisible());
        QCOMPARE(m.dlg.size(), QSize(m.dlg.Units().X(327), m.dlg.Units().Y(224)));
    }

    void PanelsAreCreatedInTheirOrderWithTheirColours_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("className");
        QTest::addColumn<uint>("colour");
        const char* names[kPanelCount] = {"CAVICutterDlg", "CAVICreatorDlg", "CAVILinkerDlg", "CAVIExtract",
                                          "CWAVLinkerDlg", "CWAVExtract",    "CWMVCutterDlg", "CWMVCreatorDlg",
                                          "CWMVLinkerDlg", "CWMVExtract",    "CFLVCutterDlg", "CFLvLinkerDlg",
                                          "CFLVExtract",   "CMP4CutterDlg", "CMP4CreatorDlg", "CMP4LinkerDlg",
                                          "CMP4Extract"};
        const uint colours[kPanelCount] = {0x8080FF, 0x8080FF, 0x8080FF, 0x8080FF, 0x80FFFF, 0x80FFFF, 0xBFFF80,
                                           0xBFFF80, 0xBFFF80, 0xBFFF80, 0xFF8080, 0xFF8080, 0xFF8080,
                                           0xFFC0E0, 0xFFC0E0, 0xFFC0E0, 0xFFC0E0};
        for (int i = 0; i < kPanelCount; ++i) {
            QTest::newRow(names[i]) << i << QStringLiteral("clipwerk::panels::") + QString::fromLatin1(names[i])
                                    << colours[i];
        }
    }
    void PanelsAreCreatedInTheirOrderWithTheirColours()
    {
        QFETCH(int, index);
        QFETCH(QString, className);
        QFETCH(uint, colour);
        CMainFixture m;
        QCOMPARE(QString::fromLatin1(m.dlg.Panel(index)->metaObject()->className()), className);
        QCOMPARE(static_cast<CBaseColorDialog*>(m.dlg.Panel(index))->BackColor(), ColorRef(colour));
        QCOMPARE(CClipwerkDlg::PanelColorOf(index), ColorRef(colour));
        QCOMPARE(m.dlg.Panel(index)->parentWidget(), &m.dlg);
        QVERIFY(!m.dlg.Panel(index)->isWindow());
    }

    void WmaOffersTwoOperationsOnTheWindowsMediaPanels()
    {
        CMainFixture m;
        m.ChooseFormat(3);
        QCOMPARE(m.Operations(), (QStringList{QStringLiteral("Audio File Connection"),
                                              QStringLiteral("Audio Section Extraction")}));
        QCOMPARE(m.VisiblePanel(), 8);
        QCOMPARE(m.dlg.CurrentPanel(), 8);
        for (int id : {kIdTitleBar, kIdAbout, kIdHelp, kIdMinimise, kIdClose}) {
            QCOMPARE(m.CaptionColour(id), ColorRef(0xBFFF80));
        }
        m.ChooseOperation(1);
        QCOMPARE(m.VisiblePanel(), 9);
    }

    void FlvOffersSeparationConnectionAndExtraction()
    {
        CMainFixture m;
        m.ChooseFormat(4);
        QCOMPARE(m.Operations(), (QStringList{QStringLiteral("Video Audio Separation"),
                                              QStringLiteral("Movie File Connection"),
                                              QStringLiteral("Movie Section Extraction")}));
        m.ChooseOperation(2);
        QCOMPARE(m.VisiblePanel(), 12);
        QCOMPARE(m.CaptionColour(kIdClose), ColorRef(0xFF8080));
        m.ChooseFormat(1);
        QCOMPARE(m.Operations().size(), 2);
        QCOMPARE(m.VisiblePanel(), 4);
        QCOMPARE(m.CaptionColour(kIdTitleBar), ColorRef(0x80FFFF));
    }

    void ChoosingTheSelectedFormatAgainChangesNothing()
    {
        CMainFixture m;
        m.ChooseFormat(2);
        m.ChooseOperation(3);
        QCOMPARE(m.VisiblePanel(), 9);
        m.ChooseFormat(2);
        QCOMPARE(m.dlg.OperationList()->currentIndex(), 3);
        QCOMPARE(m.VisiblePanel(), 9);
        QCOMPARE(m.dlg.CurrentPanel(), 9);
    }

    void SwitchingPanelsKeepsTheirFields()
    {
        CMainFixture m;
        DropFiles(&m.dlg, {QStringLiteral("/v/clip.avi")});
        m.ChooseFormat(4);
        m.ChooseFormat(0);
        QCOMPARE(ControlText(m.dlg.Panel(0)->GetDlgItem(1052)), QStringLiteral("/v/clip.avi"));
    }

    void DropsAnywhereReachTheVisiblePanel()
    {
        CMainFixture m;
        m.ChooseFormat(4);
        m.ChooseOperation(2);
        DropFiles(m.dlg.GetDlgItem(kIdTitleBar), {QStringLiteral("/f/a.flv")});
        QCOMPARE(ControlText(m.dlg.Panel(12)->GetDlgItem(1052)), QStringLiteral("/f/a.flv"));
        QCOMPARE(ControlText(m.dlg.Panel(12)->GetDlgItem(1058)), QStringLiteral("/f/a_extr.flv"));
        DropFiles(m.dlg.GetDlgItem(kIdOperationList), {QStringLiteral("/f/b.flv")});
        QCOMPARE(ControlText(m.dlg.Panel(12)->GetDlgItem(1052)), QStringLiteral("/f/b.flv"));
        DropFiles(m.dlg.Panel(12), {QStringLiteral("/f/c.flv")});
        QCOMPARE(ControlText(m.dlg.Panel(12)->GetDlgItem(1052)), QStringLiteral("/f/c.flv"));
        QVERIFY(ControlText(m.dlg.Panel(0)->GetDlgItem(1052)).isEmpty());
        QVERIFY(ControlText(m.dlg.Panel(10)->GetDlgItem(1052)).isEmpty());
        // Several files in one drop reach a connection panel in the drop's order.
        m.ChooseOperation(1);
        DropFiles(m.dlg.GetDlgItem(kIdFormatList),
                  {QStringLiteral("/f/1.flv"), QStringLiteral("/f/2.flv"), QStringLiteral("/f/3.flv")});
        QCOMPARE(m.Ope(11)->InputPaths(),
                 (std::vector<std::wstring>{L"/f/1.flv", L"/f/2.flv", L"/f/3.flv"}));
        QCOMPARE(ControlText(m.dlg.Panel(11)->GetDlgItem(1058)), QStringLiteral("/f/1_link.flv"));
    }

    void CloseIsRefusedWhileAnyPanelRuns()
    {
        CMainFixture m;
        CBaseOpe* hidden = m.Ope(7);
        hidden->StartRun();
        m.dlg.Item<QPushButton>(kIdClose)->click();
        QVERIFY(m.dlg.isVisible());
        // The running panel says why.
        QCOMPARE(ControlText(hidden->GetDlgItem(kIdStatus)), QStringLiteral("Stop the running operation first"));
        QVERIFY(ControlText(m.Ope(0)->GetDlgItem(kIdStatus)) != ControlText(hidden->GetDlgItem(kIdStatus)));
        m.dlg.close();   // Alt+F4 and the task bar
        QVERIFY(m.dlg.isVisible());
        QTest::keyClick(&m.dlg, Qt::Key_Escape);
        QTest::keyClick(&m.dlg, Qt::Key_Return);
        QVERIFY(m.dlg.isVisible());
        // After Stop the flag says idle again, and Close works.
        hidden->Item<QPushButton>(kIdStop)->click();
        m.dlg.Item<QPushButton>(kIdClose)->click();
        QVERIFY(!m.dlg.isVisible());
        QCOMPARE(m.dlg.result(), int(QDialog::Rejected));
    }

    void RefusedCloseIsExplainedInJapaneseOnAJapaneseSystem()
    {
        UseJapanese();
        CMainFixture m;
        m.Ope(2)->StartRun();
        m.Ope(11)->StartRun();
        m.dlg.close();
        QVERIFY(m.dlg.isVisible());
        QCOMPARE(ControlText(m.Ope(2)->GetDlgItem(kIdStatus)), QStringLiteral("実行中の処理を先に停止してください。"));
        m.Ope(2)->FinishRun();
        m.Ope(11)->FinishRun();
    }

    void EscapeAndEnterNeverCloseTheIdleWindow()
    {
        CMainFixture m;
        QTest::keyClick(m.dlg.GetDlgItem(kIdFormatList), Qt::Key_Escape);
        QTest::keyClick(&m.dlg, Qt::Key_Enter);
        QVERIFY(m.dlg.isVisible());
    }

    void F10IsAboutInEveryWindowAndHelpOpensTheManual()
    {
        CCommandRecorder app;
        app.InitApp(kAcceleratorTable);
        CMainFixture m;
        QTest::keyClick(m.dlg.Panel(0)->GetDlgItem(1058), Qt::Key_F10);
        QTest::keyClick(m.dlg.GetDlgItem(kIdFormatList), Qt::Key_F10);
        QTest::keyClick(m.dlg.GetDlgItem(kIdFormatList), Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(app.commands, (std::vector<int>{kCmdAbout, kCmdAbout}));
        // F1 is Help, as the context menu says.
        QTest::keyClick(m.dlg.Panel(0)->GetDlgItem(1058), Qt::Key_F1);
        QTest::keyClick(&m.dlg, Qt::Key_F1);
        QTest::keyClick(&m.dlg, Qt::Key_F1, Qt::ControlModifier);
        QCOMPARE(app.commands, (std::vector<int>{kCmdAbout, kCmdAbout, kCmdHelp, kCmdHelp}));
        m.dlg.Item<QPushButton>(kIdAbout)->click();
        QCOMPARE(app.commands.back(), kCmdAbout);
        // The context menu of a panel reaches the same handlers.
        QMenu* menu = m.dlg.Panel(0)->CreateSystemMenu();
        menu->actions().at(0)->trigger();
        QCOMPARE(app.commands.back(), kCmdHelp);
    }

    void HelpOpensTheManualBesideTheProgram()
    {
        CRecorder rec;
        CClipwerkApp app;
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        CMainFixture m;
        m.dlg.Item<QPushButton>(kIdHelp)->click();
        QDir::setCurrent(before);
        QCOMPARE(rec.opened.size(), 1);
        QCOMPARE(rec.opened[0], QCoreApplication::applicationDirPath() + QStringLiteral("/Clipwerk.html"));
        QVERIFY(QFile::exists(rec.opened[0]));
    }

    // F1 and the About box's link hand the manual to the desktop's opener. When it fails
    // (no browser) or is missing, a box says so and gives the manual's path; when it opens
    // the manual, nothing more is said.
    void WithoutABrowserHelpSaysWhereTheManualIs_data()
    {
        QTest::addColumn<QString>("opener");   // the fake xdg-open's script, empty: none on PATH
        QTest::addColumn<bool>("about");       // the About box's link instead of F1
        QTest::addColumn<bool>("box");
        QTest::newRow("F1, the opener fails") << "exit 3" << false << true;
        QTest::newRow("About link, the opener fails") << "exit 3" << true << true;
        QTest::newRow("F1, no opener at all") << "" << false << true;
        QTest::newRow("F1, the opener opens it") << "exit 0" << false << false;
    }
    void WithoutABrowserHelpSaysWhereTheManualIs()
    {
        QFETCH(QString, opener);
        QFETCH(bool, about);
        QFETCH(bool, box);
        QTemporaryDir bin;
        if (!opener.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Written aside and renamed, so that the file the test waits for is never seen
            // half written (the script runs with only its own folder on PATH).
            const QString asked = bin.filePath(QStringLiteral("asked"));
            const QString mv = QStandardPaths::findExecutable(QStringLiteral("mv"));
            QVERIFY(!mv.isEmpty());
            script.write(("#!/bin/sh\necho \"$1\" > \"" + asked + ".part\" && " + mv + " \"" + asked + ".part\" \"" + asked +
                          "\"\n" + opener + "\n")
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        struct CPathBack {
            QByteArray path;
            ~CPathBack() { qputenv("PATH", path); }
        } back{path};
        CRecorder rec;
        SetOpenHandler({});
        CClipwerkApp app;
        app.InitApp(kAcceleratorTable);
        CMainFixture m;
        app.SetMainWindow(&m.dlg);
        CMyAboutDlg aboutBox;
        if (about) {
            aboutBox.CreatePanel(nullptr);
            aboutBox.Item<QPushButton>(42031)->click();
        } else {
            QTest::keyClick(&m.dlg, Qt::Key_F1);
        }
        const QString manual = about ? CMyAboutDlg::SiteAddress() : QCoreApplication::applicationDirPath() + QStringLiteral("/Clipwerk.html");
        if (!opener.isEmpty()) {
            // The opener was asked for the manual.
            QTRY_VERIFY(QFile::exists(bin.filePath(QStringLiteral("asked"))));
            QFile asked(bin.filePath(QStringLiteral("asked")));
            QVERIFY(asked.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(asked.readAll()).trimmed(), manual);
        }
        if (box) {
            QTRY_COMPARE(rec.boxes.size(), size_t(1));
            QCOMPARE(rec.boxes[0].owner, &m.dlg);
            QVERIFY2(rec.boxes[0].text.contains(QStringLiteral("No web browser")) && rec.boxes[0].text.contains(manual),
                     qPrintable(rec.boxes[0].text));
        } else {
            QTest::qWait(200);
            QVERIFY(rec.boxes.empty());
        }
        app.SetMainWindow(nullptr);
    }

    void HelpAndVersionPrintAndEndWithoutAWindow_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("usage: Clipwerk [FILE...]");
        QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("usage: Clipwerk [FILE...]");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("Clipwerk 1.0.0");
        QTest::newRow("-V") << QStringLiteral("-V") << QStringLiteral("Clipwerk 1.0.0");
    }
    void HelpAndVersionPrintAndEndWithoutAWindow()
    {
        QFETCH(QString, option);
        QFETCH(QString, firstLine);
        // No display and no platform named: a program that opened a window would fail.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(CLIPWERK_PROGRAM), {option, QStringLiteral("/no/such/file.avi")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.front(), firstLine);
    }

    void FormatAndOperationAreRestoredAtTheNextStart()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        auto run = [](const std::function<void(CClipwerkDlg&)>& whileRunning) {
            CClipwerkApp app;
            QTimer::singleShot(50, [&] {
                auto* main = dynamic_cast<CClipwerkDlg*>(app.MainWindow());
                QVERIFY(main != nullptr);
                whileRunning(*main);
                main->SysCommandClose();
            });
            app.InitInstance();
        };
        int panel = -1;
        run([&](CClipwerkDlg& main) {
            panel = main.CurrentPanel();
            main.FormatList()->setCurrentIndex(4);
            emit main.FormatList()->activated(4);
            main.OperationList()->setCurrentIndex(1);
            emit main.OperationList()->activated(1);
        });
        QCOMPARE(panel, 0);   // the first start: AVI separation
        int format = -1;
        run([&](CClipwerkDlg& main) {
            panel = main.CurrentPanel();
            format = main.FormatRow();
        });
        QCOMPARE(format, 4);
        QCOMPARE(panel, 11);
        // Kept in the per-user settings store named by Setting.ini.
        QFile store(config.path() + QStringLiteral("/Olvaris/registry.ini"));
        QVERIFY(store.open(QIODevice::ReadOnly));
        const QByteArray text = store.readAll();
        QVERIFY2(text.contains("[Software\\Olvaris\\Clipwerk\\Settings]"), text.constData());
        QVERIFY(text.contains("Format=dword:00000004"));
        QVERIFY(text.contains("Operation=dword:00000001"));
        qunsetenv("XDG_CONFIG_HOME");
    }

    void ChoosersOpenInTheFolderOfTheirLastChoice()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QTemporaryDir media;
        QDir(media.path()).mkpath(QStringLiteral("in"));
        QDir(media.path()).mkpath(QStringLiteral("out"));
        CRecorder rec;
        {
            CMainFixture m;
            rec.nextChoice = {media.filePath(QStringLiteral("in/clip.avi"))};
            m.dlg.Panel(0)->Item<QPushButton>(1053)->click();
            rec.nextChoice = {media.filePath(QStringLiteral("out/part.avi"))};
            m.dlg.Panel(0)->Item<QPushButton>(1059)->click();
            QCOMPARE(rec.choosers.size(), size_t(2));
            QCOMPARE(rec.choosers[0].key, QStringLiteral("CAVICutterDlg.Input"));
            QVERIFY(rec.choosers[0].startFolder.isEmpty());
        }
        // A new window (the program started again) opens each chooser where it was left.
        CMainFixture m;
        rec.nextChoice.clear();
        m.dlg.Panel(0)->Item<QPushButton>(1053)->click();
        m.dlg.Panel(0)->Item<QPushButton>(1059)->click();
        m.dlg.Panel(3)->Item<QPushButton>(1053)->click();   // another panel's chooser: its own
        QCOMPARE(rec.choosers.size(), size_t(5));
        QCOMPARE(rec.choosers[2].startFolder, media.filePath(QStringLiteral("in")));
        QCOMPARE(rec.choosers[3].startFolder, media.filePath(QStringLiteral("out")));
        QCOMPARE(rec.choosers[4].key, QStringLiteral("CAVIExtract.Input"));
        QVERIFY(rec.choosers[4].startFolder.isEmpty());
        qunsetenv("XDG_CONFIG_HOME");
    }

    void QtsOwnTextsFollowTheSystemLanguage()
    {
        // The file chooser's and the boxes' standard texts come from Qt's translations.
        QTranslator* japanese = CBaseApp::InstallQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
        QVERIFY(japanese != nullptr);
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        QCoreApplication::removeTranslator(japanese);
        delete japanese;
        QCOMPARE(cancel, QStringLiteral("キャンセル"));
        QVERIFY2(lookIn != QStringLiteral("Look in:"), qPrintable(lookIn));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void SettingsFolderNameComesFromSettingIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("Olvaris");
        QTest::newRow("set") << QByteArray("[SAVE]\nRegPos=Studio Nine\n") << QStringLiteral("Studio Nine");
        QTest::newRow("other section") << QByteArray("[LOAD]\nRegPos=Else\n") << QStringLiteral("Olvaris");
        QTest::newRow("parent folder") << QByteArray("[SAVE]\nRegPos=..\n") << QStringLiteral("Olvaris");
        QTest::newRow("path") << QByteArray("[SAVE]\nRegPos=../../etc\n") << QStringLiteral("Olvaris");
        QTest::newRow("empty") << QByteArray("[SAVE]\nRegPos=\n") << QStringLiteral("Olvaris");
    }
    void SettingsFolderNameComesFromSettingIni()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        if (!ini.isEmpty()) {
            WriteIni(tmp.path(), ini);
        }
        QCOMPARE(CBaseApp::ReadRegPos(tmp.path() + QLatin1Char('/')), expected);
    }

    void StartUpHandsTheSettingsFolderToThePlatform()
    {
        CCommandRecorder app;
        app.InitApp(kAcceleratorTable);
        // The Setting.ini beside the test program is the project's own.
        QCOMPARE(app.RegistryKey(), QStringLiteral("Olvaris"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Olvaris"));
    }

    void VersionLineNamesTheProgramAndItsVersion()
    {
        // The project's version as the package has it (1.0.0), not a file version of two parts.
        const QString line = VersionLine(QStringLiteral("/opt/x/Clipwerk"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Clipwerk Version \\d+\\.\\d+\\.\\d+$")).match(line).hasMatch(),
                 qPrintable(line));
        QCOMPARE(line, QStringLiteral("Clipwerk Version ") + ProgramVersion());
    }

    void ZoomSwellsAndSettlesInFiveBounces()
    {
        const int w = 300, h = 200;
        const std::vector<CZoomFrame> frames = ComputeZoomFrames(w, h);
        QCOMPARE(frames.size(), size_t(41 + 14 + 5 + 2 + 1));
        // At rest the box sits where it was, its shadow right under it.
        QCOMPARE(frames.front().image, QRect(w / 2, h / 2, w, h));
        QCOMPARE(frames.front().shadow, QRect(w / 2, h / 2, w, h));
        QCOMPARE(frames.back().image, QRect(w / 2, h / 2, w, h));
        // The top of the first swing: twice the size, the shadow pushed away.
        const CZoomFrame& peak = frames[20];
        QCOMPARE(peak.image, QRect(0, 0, 2 * w, 2 * h));
        QCOMPARE(peak.shadow, QRect(w / 2 + w, h / 2 + h, w, h));
        // The second swing peaks lower: n = 33 at r = -3 gives k = 30.
        QCOMPARE(frames[41 + 6].image.width(), (3 * w + w * 30 / 100) / 2 - (w / 2 - w * 30 / 100 / 2));
    }

    void AboutBoxIsAnEllipseWithVersionAndManualLink()
    {
        CRecorder rec;
        CMyAboutDlg about;
        about.CreatePanel(nullptr);
        QVERIFY(about.isWindow());
        QVERIFY(about.windowFlags() & Qt::FramelessWindowHint);
        const QRegion shape = about.mask();
        QVERIFY(shape.contains(QPoint(about.width() / 2, about.height() / 2)));
        QVERIFY(!shape.contains(QPoint(1, 1)));
        QVERIFY(!shape.contains(QPoint(about.width() - 2, about.height() - 2)));
        QVERIFY(ControlText(about.GetDlgItem(42070)).contains(QStringLiteral(" Version ")));
        // The closing zoom plays over a capture of 3 x 3 box sizes, or a plain backdrop
        // where the display cannot be captured.
        QCOMPARE(about.PlayCloseAnimation().size(), about.size() * 3);
        about.Item<QPushButton>(42031)->click();
        QCOMPARE(rec.opened, QStringList{CMyAboutDlg::SiteAddress()});
        QVERIFY(CMyAboutDlg::SiteAddress().endsWith(QStringLiteral("/Clipwerk.html")));
        QVERIFY(QFile::exists(CMyAboutDlg::SiteAddress()));
    }

    void CloseZoomShowsItsFramesWhileTheEventLoopRuns()
    {
        // A window system shows and paints the zoom window only from its event loop: the
        // frames are drawn while it runs, so a timer due at the start fires meanwhile.
        CMyAboutDlg about;
        about.CreatePanel(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QSize zoomSize = about.size() * 3;
        int paintsBefore = -1;
        int paints = 0;
        CEventCounter counter(QEvent::Paint, [&](QObject* o) {
            auto* w = qobject_cast<QWidget*>(o);
            return w != nullptr && w->isWindow() && w->size() == zoomSize;
        });
        QTimer::singleShot(0, [&] { paintsBefore = counter.count; });
        about.PlayCloseAnimation();
        paints = counter.count;
        QVERIFY2(paintsBefore >= 0, "the timer did not fire during the zoom");
        QVERIFY2(paints - paintsBefore > 30, qPrintable(QStringLiteral("%1 frames painted").arg(paints - paintsBefore)));
    }

    void EnterClosesTheAboutBoxAlsoWithTheFocusOnTheLink()
    {
        CRecorder rec;
        CMyAboutDlg about;
        QTimer::singleShot(0, [&] {
            QCOMPARE(about.focusWidget(), about.GetDlgItem(gui::kIdOk));
            about.GetDlgItem(42031)->setFocus();
            QTest::keyClick(about.GetDlgItem(42031), Qt::Key_Return);
        });
        QTimer::singleShot(5000, &about, [&] { about.done(-5); });   // a box left open
        QCOMPARE(about.DoModal(), int(QDialog::Accepted));
        QVERIFY(rec.opened.isEmpty());
    }

    void AboutCommandShowsTheBoxAndOkClosesIt()
    {
        CClipwerkApp app;
        bool sawBox = false;
        bool secondIgnored = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<CMyAboutDlg*>(QApplication::activeModalWidget());
            sawBox = box != nullptr;
            if (!box) {
                return;
            }
            app.OnCommand(kCmdAbout);   // F10 inside the box opens no second one
            secondIgnored = QApplication::activeModalWidget() == box;
            QTest::keyClick(box, Qt::Key_Return);   // Enter is OK here, and closes with the zoom
        });
        app.OnCommand(kCmdAbout);
        QVERIFY(sawBox);
        QVERIFY(secondIgnored);
        QVERIFY(!app.IsAboutOpen());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
