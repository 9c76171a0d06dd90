// The running state of the operation panels (progress, Stop, the error box, the output
// that names an input), the four kinds' output-name rules, fields and file list, and the
// choosers, all on the real panels.
#include "panels/AVICreatorDlg.h"
#include "panels/AVICutterDlg.h"
#include "panels/AVIExtract.h"
#include "panels/AVILinkerDlg.h"
#include "controls/DragListBoxEx.h"
#include "controls/NumberEditBox.h"
#include "panels/FLVCutterDlg.h"
#include "panels/FLVExtract.h"
#include "GuiTestSupport.h"
#include "controls/LocalPaths.h"
#include "panels/WMVCreatorDlg.h"
#include "panels/WMVCutterDlg.h"
#include "panels/WMVLinkerDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sys/stat.h>

using namespace clipwerk;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;
using namespace clipwerk::panels;

namespace {

QString Status(const CBaseDialog& d) { return ControlText(d.GetDlgItem(kIdStatus)); }
int Bar(const CBaseDialog& d) { return d.Item<QProgressBar>(kIdProgress)->value(); }
QString Field(const CBaseDialog& d, int id) { return ControlText(d.GetDlgItem(id)); }
bool Enabled(const CBaseDialog& d, int id) { return d.GetDlgItem(id)->isEnabled(); }

template <class T>
struct CPanel {
    T panel{nullptr};
    CPanel()
    {
        panel.SetTickSource(&FakeTick);
        panel.CreatePanel(nullptr);
    }
};

void WriteFile(const std::filesystem::path& p, const char* text)
{
    std::ofstream(p) << text;
}

} // namespace

class OperationPanelTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        UseEnglish();
        g_fakeNow = 100000;
    }

    void StartRunEntersTheRunningState()
    {
        CPanel<CAVICutterDlg> p;
        QVERIFY(p.panel.IsIdle());
        QVERIFY(!Enabled(p.panel, kIdStop));
        p.panel.StartRun();
        QVERIFY(!p.panel.IsIdle());
        QCOMPARE(Status(p.panel), QStringLiteral("  0 %"));
        QCOMPARE(Bar(p.panel), 0);
        QVERIFY(Enabled(p.panel, kIdStop));
        QVERIFY(!Enabled(p.panel, kIdRunVideo));
        QVERIFY(!Enabled(p.panel, kIdRunAudio));
    }

    void ProgressIsThrottledAndShowsElapsedAndRemainingTime()
    {
        CPanel<CAVICutterDlg> p;
        p.panel.StartRun();
        g_fakeNow += 400;
        p.panel.SetProgress(10);   // within 500 ms of the start: nothing
        QCOMPARE(Status(p.panel), QStringLiteral("  0 %"));
        g_fakeNow += 200;
        p.panel.SetProgress(20);
        QCOMPARE(Status(p.panel), QStringLiteral("20 % (00:00:00/00:00:00)"));
        QCOMPARE(Bar(p.panel), 20);
        g_fakeNow += 100;
        p.panel.SetProgress(30);   // two calls within 500 ms change the display once
        QCOMPARE(Bar(p.panel), 20);
        g_fakeNow += 65200;        // 600 + 65300 ms of work so far = 65.9 s
        p.panel.SetProgress(25);
        g_fakeNow += 501;
        p.panel.SetProgress(50);
        QCOMPARE(Status(p.panel), QStringLiteral("50 % (00:01:05/00:01:05)"));
        g_fakeNow += 501;
        p.panel.SetProgress(98.6);
        QCOMPARE(Bar(p.panel), 99);
        QVERIFY(Status(p.panel).startsWith(QStringLiteral("99 % (")));
        g_fakeNow += 501;
        p.panel.SetProgress(100);
        QCOMPARE(Bar(p.panel), 99);   // only the end of the run shows 100
        p.panel.FinishRun();
        QCOMPARE(Bar(p.panel), 100);
        QCOMPARE(Status(p.panel), QStringLiteral("100 %"));
        QVERIFY(p.panel.IsIdle());
        QVERIFY(!Enabled(p.panel, kIdStop));
        QVERIFY(Enabled(p.panel, kIdRunVideo));
    }

    void JapaneseStatusUsesTheWideSeparator()
    {
        UseJapanese();
        CPanel<CFLVExtract> p;
        p.panel.StartRun();
        g_fakeNow += 501;
        p.panel.SetProgress(0);
        QCOMPARE(Status(p.panel), QStringLiteral("0 % (00:00:00／00:00:00)"));
    }

    // The bar keeps its place; the status line no longer shows a stale percentage but says
    // that the run was stopped (here before any output existed).
    void StopKeepsTheBarSaysStoppedAndFreesTheButtons()
    {
        CPanel<CWMVCutterDlg> p;
        p.panel.StartRun();
        g_fakeNow += 501;
        p.panel.SetProgress(42);
        const QString before = Status(p.panel);
        p.panel.Item<QPushButton>(kIdStop)->click();
        QVERIFY(p.panel.IsIdle());
        QVERIFY(!Enabled(p.panel, kIdStop));
        QVERIFY(Enabled(p.panel, kIdRunVideo) && Enabled(p.panel, kIdRunAudio));
        // The loop notices the flag, ends, and finishes the run as usual.
        QCOMPARE(Status(p.panel), before);
        p.panel.FinishRun();
        QCOMPARE(Status(p.panel), QStringLiteral("Stopped — no output was written"));
        QCOMPARE(Bar(p.panel), 42);
    }

    void ErrorBoxIsNumberedOwnedByThePanelWithOkAndTheErrorIcon()
    {
        CPanel<CAVICutterDlg> p;
        p.panel.StartRun();
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* owner = nullptr;
        int buttons = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            owner = box->parentWidget();
            buttons = static_cast<int>(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
        p.panel.ShowError(L"", 2003);
        QCOMPARE(title, QStringLiteral("Error No.2003"));
        QCOMPARE(text, QStringLiteral("Error No.2003\n\nIt failed because of the Video stream making."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(owner, &p.panel);
        QCOMPARE(buttons, 1);
        QVERIFY(p.panel.IsIdle());
    }

    void ErrorBoxIsShownOncePerRunAndNeverAfterStop()
    {
        CRecorder rec;
        CPanel<CAVIExtract> p;
        p.panel.StartRun();
        p.panel.ShowError(L"/m/in.wav", -5);
        p.panel.ShowError(L"", 1007);   // the same run: nothing more
        QCOMPARE(rec.boxes.size(), size_t(1));
        QCOMPARE(rec.boxes[0].caption, QStringLiteral("Error No.-005"));
        QCOMPARE(rec.boxes[0].text, QStringLiteral("Error No.-005\n\n/m/in.wav\nThe file doesn't open."));
        p.panel.FinishRun();

        p.panel.StartRun();
        p.panel.Item<QPushButton>(kIdStop)->click();
        p.panel.ShowError(L"", 6006);
        QCOMPARE(rec.boxes.size(), size_t(1));

        p.panel.StartRun();
        p.panel.ShowError(L"", 0);
        QVERIFY(!p.panel.IsIdle());   // code 0 leaves the run running
        p.panel.ShowError(L"", -2);
        QVERIFY(p.panel.IsIdle());    // code -2 ends it without a box
        QCOMPARE(rec.boxes.size(), size_t(1));
    }

    void WorkerThreadRunsWithTheWindowUpdatedOnItsOwnThread()
    {
        CRecorder rec;
        CPanel<CWMVLinkerDlg> p;
        std::atomic<bool> pastBox{false};
        bool boxOnGuiThread = false;
        bool workerWaitedForBox = false;
        gui::SetMessageBoxHandler([&](const CMessageBoxRequest& r) {
            boxOnGuiThread = QThread::currentThread() == qApp->thread();
            QTest::qWait(20);
            workerWaitedForBox = !pastBox.load();
            rec.boxes.push_back(r);
        });
        p.panel.StartWorker([&] {
            p.panel.StartRun();
            g_fakeNow += 501;
            p.panel.SetProgress(37);
            p.panel.ShowError(L"", 8203);
            pastBox = true;
            p.panel.FinishRun();
        });
        p.panel.WaitForWorker();
        QApplication::processEvents();
        QVERIFY(boxOnGuiThread);
        QVERIFY(workerWaitedForBox);
        QCOMPARE(rec.boxes.size(), size_t(1));
        QCOMPARE(rec.boxes[0].caption, QStringLiteral("Error No.8203"));
        QCOMPARE(Bar(p.panel), 37);   // after an error the bar keeps its value
        QVERIFY(Status(p.panel).startsWith(QStringLiteral("37 % (")));
        QVERIFY(p.panel.IsIdle());
        QVERIFY(!Enabled(p.panel, kIdStop));
        QVERIFY(Enabled(p.panel, kIdRun));
    }

    void QuestionFromAWorkerIsAskedOnTheWindowThread()
    {
        CPanel<CWMVCutterDlg> p;
        bool onGuiThread = false;
        QString asked;
        gui::SetQuestionHandler([&](const CMessageBoxRequest& r) {
            onGuiThread = QThread::currentThread() == qApp->thread();
            asked = r.text;
            return r.text.contains(QStringLiteral("yes"));
        });
        bool first = false, second = true;
        p.panel.StartWorker([&] {
            first = p.panel.AskOkCancel(L"say yes");
            second = p.panel.AskOkCancel(L"say no");
        });
        p.panel.WaitForWorker();
        gui::SetQuestionHandler({});
        QVERIFY(onGuiThread);
        QVERIFY(first);
        QVERIFY(!second);
        QCOMPARE(asked, QStringLiteral("say no"));
    }

    // A dropped name or a start argument that is not UTF-8 keeps its bytes all the way to
    // the file layer, instead of turning into the name of another file.
    void DroppedAndGivenNamesKeepTheirBytes()
    {
        const QString dropped = LocalPathOf(QUrl::fromEncoded("file:///tmp/in%E9%FF%20x.flv"));
        QCOMPARE(io::WideToUtf8(Ws(dropped)), std::string("/tmp/in\xe9\xff x.flv"));
        const QString given = LocalPathOfArgument("/tmp/caf\xe9.wav");
        QCOMPARE(io::WideToUtf8(Ws(given)), std::string("/tmp/caf\xe9.wav"));
        QCOMPARE(io::WideToUtf8(Ws(LocalPathOf(QUrl::fromLocalFile(QStringLiteral("/tmp/動画.avi"))))),
                 std::string("/tmp/動画.avi"));
    }

    void DeleteIfExistsRemovesReadOnlyFilesButNoFoldersOrPipes()
    {
        QTemporaryDir tmp;
        const std::filesystem::path dir = tmp.path().toStdString();
        WriteFile(dir / "old.avi", "old");
        std::filesystem::permissions(dir / "old.avi", std::filesystem::perms::owner_read);
        QCOMPARE(CBaseOpe::DeleteIfExists((dir / "old.avi").wstring()), 0);
        QVERIFY(!std::filesystem::exists(dir / "old.avi"));
        QCOMPARE(CBaseOpe::DeleteIfExists((dir / "missing.avi").wstring()), 0);
        std::filesystem::create_directory(dir / "sub");
        QCOMPARE(CBaseOpe::DeleteIfExists((dir / "sub").wstring()), 1);
        QVERIFY(std::filesystem::exists(dir / "sub"));
        QCOMPARE(mkfifo((dir / "pipe").c_str(), 0644), 0);
        QCOMPARE(CBaseOpe::DeleteIfExists((dir / "pipe").wstring()), 1);
        QVERIFY(std::filesystem::is_fifo(dir / "pipe"));
    }

    // The old output stays until the new one is complete: a run that fails keeps it.
    void StartRunKeepsAnExistingOutput()
    {
        CRecorder rec;
        QTemporaryDir tmp;
        const std::filesystem::path dir = tmp.path().toStdString();
        WriteFile(dir / "in.avi", "input");
        WriteFile(dir / "in_cut.avi", "an old output");
        std::filesystem::permissions(dir / "in_cut.avi", std::filesystem::perms::owner_read);
        CPanel<CAVICutterDlg> p;
        p.panel.OnDropFile(QString::fromStdString((dir / "in.avi").string()));
        QVERIFY(p.panel.TryStartRun());
        std::ifstream old(dir / "in_cut.avi");
        std::string content;
        std::getline(old, content);
        QCOMPARE(QString::fromStdString(content), QStringLiteral("an old output"));
        QVERIFY(std::filesystem::exists(dir / "in.avi"));
        QVERIFY(rec.boxes.empty());
    }

    void StartRunRefusesAnOutputThatNamesAnInput_data()
    {
        QTest::addColumn<QString>("outputName");
        QTest::newRow("same path") << QStringLiteral("in.avi");
        QTest::newRow("other spelling") << QStringLiteral("./sub/../in.avi");
        QTest::newRow("link") << QStringLiteral("link.avi");
    }
    void StartRunRefusesAnOutputThatNamesAnInput()
    {
        QFETCH(QString, outputName);
        CRecorder rec;
        QTemporaryDir tmp;
        const std::filesystem::path dir = tmp.path().toStdString();
        WriteFile(dir / "in.avi", "precious");
        std::filesystem::create_directory(dir / "sub");
        std::filesystem::create_symlink(dir / "in.avi", dir / "link.avi");
        CPanel<CAVICreatorDlg> p;
        p.panel.OnDropFile(QString::fromStdString((dir / "in.avi").string()));
        p.panel.Item<QLineEdit>(kIdOutputPath)->setText(QString::fromStdString(dir.string()) + QLatin1Char('/') + outputName);
        QVERIFY(!p.panel.TryStartRun());
        QVERIFY(p.panel.RunRefused());
        QVERIFY(p.panel.IsIdle());
        QVERIFY(!Enabled(p.panel, kIdStop));
        QVERIFY(Enabled(p.panel, kIdRun));
        std::ifstream in(dir / "in.avi");
        std::string content;
        in >> content;
        QCOMPARE(QString::fromStdString(content), QStringLiteral("precious"));
        QCOMPARE(rec.boxes.size(), size_t(1));
        QVERIFY(rec.boxes[0].text.contains(QStringLiteral("one of the input files")));
        UseJapanese();
        QVERIFY(!p.panel.TryStartRun());
        QVERIFY(rec.boxes[1].text.contains(QStringLiteral("入力ファイル")));
    }

    void SeparationAndExtractionProposeTheirOutputNames_data()
    {
        QTest::addColumn<int>("kind");   // 0 cutter, 1 extraction
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("cut upper-case extension") << 0 << QStringLiteral("/v/Clip.AVI") << QStringLiteral("/v/Clip_cut.avi");
        QTest::newRow("cut without extension") << 0 << QStringLiteral("/v/clip") << QStringLiteral("/v/clip_cut");
        QTest::newRow("cut dotted folder") << 0 << QStringLiteral("/v.d/clip") << QStringLiteral("/v.d/clip_cut");
        QTest::newRow("extract") << 1 << QStringLiteral("/v/Song.WAV") << QStringLiteral("/v/Song_extr.wav");
        QTest::newRow("extract flv") << 1 << QStringLiteral("/v/a.b.flv") << QStringLiteral("/v/a.b_extr.flv");
    }
    void SeparationAndExtractionProposeTheirOutputNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, input);
        QFETCH(QString, output);
        CPanel<CAVICutterDlg> cutter;
        CPanel<CFLVExtract> extract;   // the extraction rule as the kind has it
        CBaseDialog& d = kind == 0 ? static_cast<CBaseDialog&>(cutter.panel) : extract.panel;
        DropFiles(&d, {QStringLiteral("/v/first.avi")});
        DropFiles(&d, {input});   // a second file replaces the first
        QCOMPARE(Field(d, 1052), input);
        QCOMPARE(Field(d, kIdOutputPath), output);
    }

    void UnionSortsDroppedFilesIntoVideoAndSound()
    {
        CPanel<CAVICreatorDlg> avi;
        avi.panel.OnDropFile(QStringLiteral("/m/x.avi"));
        QCOMPARE(Field(avi.panel, 1052), QStringLiteral("/m/x.avi"));
        QCOMPARE(Field(avi.panel, kIdOutputPath), QStringLiteral("/m/x_comb.avi"));
        avi.panel.OnDropFile(QStringLiteral("/s/x.WAV"));
        QCOMPARE(Field(avi.panel, 1055), QStringLiteral("/s/x.WAV"));
        QCOMPARE(Field(avi.panel, 1052), QStringLiteral("/m/x.avi"));
        QCOMPARE(Field(avi.panel, kIdOutputPath), QStringLiteral("/m/x_comb.avi"));

        CPanel<CWMVCreatorDlg> wmv;
        wmv.panel.OnDropFile(QStringLiteral("/m/a.wma"));
        QCOMPARE(Field(wmv.panel, 1055), QStringLiteral("/m/a.wma"));
        QVERIFY(Field(wmv.panel, kIdOutputPath).isEmpty());
        wmv.panel.OnDropFile(QStringLiteral("/m/b.WMV"));
        QCOMPARE(Field(wmv.panel, kIdOutputPath), QStringLiteral("/m/b_comb.wmv"));
    }

    void SoundChooserFillsTheSoundFieldEvenWithAnAviFile()
    {
        CRecorder rec;
        CPanel<CAVICreatorDlg> p;
        rec.nextChoice = {QStringLiteral("/m/sound.avi")};
        p.panel.Item<QPushButton>(1056)->click();
        QCOMPARE(Field(p.panel, 1055), QStringLiteral("/m/sound.avi"));
        QVERIFY(Field(p.panel, 1052).isEmpty());
        QVERIFY(rec.choosers[0].filter.startsWith(QStringLiteral("WAV-Audio  (*.wav;*.avi)|*.wav; *.avi|WAV (*.WAV)|*.wav|AVI (*.AVI)|*.avi|")));
        QVERIFY(rec.choosers[0].filter.endsWith(QStringLiteral("all (*.*)|*.*|")));
        QCOMPARE(rec.choosers[0].defaultExtension, QStringLiteral(".wav"));
        // A sound file chosen with the video chooser still lands in the sound field.
        rec.nextChoice = {QStringLiteral("/m/other.wav")};
        p.panel.Item<QPushButton>(1053)->click();
        QCOMPARE(Field(p.panel, 1055), QStringLiteral("/m/other.wav"));
        QVERIFY(Field(p.panel, 1052).isEmpty());
    }

    void InputChooserActsLikeADropAndCancelChangesNothing()
    {
        CRecorder rec;
        CPanel<CFLVCutterDlg> p;
        rec.nextChoice = {QStringLiteral("/f/movie.flv")};
        p.panel.Item<QPushButton>(1053)->click();
        QCOMPARE(Field(p.panel, 1052), QStringLiteral("/f/movie.flv"));
        QCOMPARE(Field(p.panel, kIdOutputPath), QStringLiteral("/f/movie_cut.flv"));
        QCOMPARE(rec.choosers[0].filter, QStringLiteral("FLV (*.FLV)|*.flv|all (*.*)|*.*|"));
        QCOMPARE(rec.choosers[0].save, false);
        rec.nextChoice = {};
        p.panel.Item<QPushButton>(1053)->click();
        QCOMPARE(Field(p.panel, 1052), QStringLiteral("/f/movie.flv"));
        // The output chooser starts from the current output and offers no all-files entry.
        rec.nextChoice = {QStringLiteral("/f/sound.mp3")};
        p.panel.Item<QPushButton>(kIdOutputBrowse)->click();
        QCOMPARE(rec.choosers[2].save, true);
        QCOMPARE(rec.choosers[2].initialFile, QStringLiteral("/f/movie_cut.flv"));
        QCOMPARE(rec.choosers[2].filter, QStringLiteral("AVI (*.AVI)|*.avi|MP3 (*.mp3)|*.mp3|AAC (*.aac)|*.aac|WAV (*.WAV)|*.wav|"));
        QCOMPARE(rec.choosers[2].defaultExtension, QStringLiteral(".avi"));
        QCOMPARE(Field(p.panel, kIdOutputPath), QStringLiteral("/f/sound.mp3"));
    }

    void ConnectionListFollowsTheFirstFile()
    {
        CRecorder rec;
        CPanel<CAVILinkerDlg> p;
        auto* list = p.panel.Item<CDragListBoxEx>(1042);
        rec.nextChoice = {QStringLiteral("/a/one.AVI"), QStringLiteral("/b/two.avi")};
        p.panel.Item<QPushButton>(1071)->click();
        QVERIFY(rec.choosers[0].multiple);
        QCOMPARE(Field(p.panel, kIdOutputPath), QStringLiteral("/a/one_link.avi"));
        DropFiles(&p.panel, {QStringLiteral("/c/three.avi")});
        QCOMPARE(list->Items(), (QStringList{QStringLiteral("/a/one.AVI"), QStringLiteral("/b/two.avi"),
                                             QStringLiteral("/c/three.avi")}));
        QCOMPARE(Field(p.panel, kIdOutputPath), QStringLiteral("/a/one_link.avi"));
        // Files dropped on the list itself reach the panel, so the rule holds there too.
        QVERIFY(!list->AcceptsFiles());
        list->setCurrentRow(0);
        p.panel.Item<QPushButton>(1073)->click();
        QCOMPARE(list->count(), 2);
        QCOMPARE(Field(p.panel, kIdOutputPath), QStringLiteral("/a/one_link.avi"));
        p.panel.Item<QPushButton>(1073)->click();
        p.panel.Item<QPushButton>(1073)->click();
        QCOMPARE(list->count(), 0);
        QVERIFY(Field(p.panel, kIdOutputPath).isEmpty());
        DropFiles(&p.panel, {QStringLiteral("/d/four.avi")});
        QCOMPARE(Field(p.panel, kIdOutputPath), QStringLiteral("/d/four_link.avi"));
        p.panel.Item<QPushButton>(1072)->click();
        QCOMPARE(list->count(), 0);
        QVERIFY(Field(p.panel, kIdOutputPath).isEmpty());
        QVERIFY(rec.boxes.empty());
    }

    void ConnectionListTakesMoreThanTwentyFiveFiles()
    {
        CRecorder rec;
        CPanel<CWMVLinkerDlg> p;
        for (int i = 0; i < 30; ++i) {
            p.panel.OnDropFile(QStringLiteral("/w/%1.wmv").arg(i));
        }
        QCOMPARE(p.panel.InputPaths().size(), size_t(30));
        QVERIFY(rec.boxes.empty());
        QCOMPARE(p.panel.InputPaths().back(), std::wstring(L"/w/29.wmv"));
        // A choice of several files adds them all, in order.
        rec.nextChoice = {QStringLiteral("/w/x.wmv"), QStringLiteral("/w/y.wmv"), QStringLiteral("/w/z.wmv")};
        p.panel.Item<QPushButton>(1071)->click();
        QCOMPARE(p.panel.InputPaths().size(), size_t(33));
        QCOMPARE(p.panel.InputPaths().back(), std::wstring(L"/w/z.wmv"));
        QVERIFY(rec.boxes.empty());
    }

    void TimeFieldOutOfRangeShowsTheRangeMessageAndTakesTheFocus()
    {
        CRecorder rec;
        CPanel<CFLVExtract> p;
        p.panel.show();
        p.panel.Item<QLineEdit>(1081)->setText(QStringLiteral("2"));
        p.panel.Item<QLineEdit>(1082)->setText(QStringLiteral("60"));
        p.panel.Item<QLineEdit>(1087)->setText(QStringLiteral("7"));
        p.panel.StartRun();
        QCOMPARE(rec.boxes.size(), size_t(1));
        QVERIFY(rec.boxes[0].text.contains(QStringLiteral("59")));
        QCOMPARE(p.panel.focusWidget(), p.panel.GetDlgItem(1082));
        // The run goes on with the values taken before the failing field.
        QVERIFY(!p.panel.IsIdle());
        QCOMPARE(p.panel.Times().values[kStartHours], 2);
        QCOMPARE(p.panel.Times().values[kEndSeconds], 0);
        p.panel.FinishRun();
        // The fields take digits only from the keyboard.
        auto* minutes = p.panel.Item<CNumberEditBox>(1082);
        QVERIFY(minutes);
        minutes->clear();
        QTest::keyClicks(minutes, QStringLiteral("5x.-9"));
        QCOMPARE(minutes->text(), QStringLiteral("59"));
        p.panel.Item<QLineEdit>(1088)->setText(QStringLiteral("999"));
        QVERIFY(p.panel.UpdateData(true));
        QCOMPARE(p.panel.Times().EndMs(), int64_t(7999));
        QCOMPARE(rec.boxes.size(), size_t(1));
    }

    void CaptionsCarryTheFormatWords_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<int>("panel");   // 0 AVI cutter, 1 WMV creator, 2 WMV linker
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("caption");
        QTest::newRow("avi cut output") << false << 0 << 1057 << QStringLiteral("Output Dst[AVI or WAV]");
        QTest::newRow("avi cut input") << false << 0 << 1051 << QStringLiteral("Input Src[AVI]");
        QTest::newRow("avi cut video") << false << 0 << 1061 << QStringLiteral("Video Cut(&V)");
        QTest::newRow("wmv comb sound") << false << 1 << 1054 << QStringLiteral("Audio Src[WMV or WMA]");
        QTest::newRow("wmv comb status") << false << 1 << 1065
                                         << QStringLiteral("Please put the Input and Output, and push the Comb button.");
        QTest::newRow("wmv link ja") << true << 2 << 1057 << QStringLiteral("出力ファイル名[WMV or WMA]");
        QTest::newRow("wmv link add ja") << true << 2 << 1071 << QStringLiteral("追加(&A)");
        QTest::newRow("input area ja") << true << 0 << 1041
                                       << QStringLiteral("ソースを指定してください(ドラッグ&&ドロップ可)");
    }
    void CaptionsCarryTheFormatWords()
    {
        QFETCH(bool, japanese);
        QFETCH(int, panel);
        QFETCH(int, control);
        QFETCH(QString, caption);
        if (japanese) {
            UseJapanese();
        }
        CPanel<CAVICutterDlg> a;
        CPanel<CWMVCreatorDlg> b;
        CPanel<CWMVLinkerDlg> c;
        const CBaseDialog* d[] = {&a.panel, &b.panel, &c.panel};
        QCOMPARE(Field(*d[panel], control), caption);
    }

    void ProgressFromTwoThreadsCountsEachMillisecondOnce()
    {
        // The union's two source threads report progress at the same time. Each update adds
        // the work time since the previous one; two threads inside the same update would
        // both add it. The clock makes each thread's second and third readings (adding the
        // work time, restarting the throttle) wait, at most a moment, for the other
        // thread's, so that both are inside the same update unless one is kept out.
        static std::atomic<uint32_t> clock{0};
        static std::atomic<bool> meet{false};
        static std::atomic<int> arrived[4];
        static thread_local int readings = 0;
        clock = 1000;
        meet = false;
        for (auto& n : arrived) {
            n = 0;
        }
        CPanel<CWMVCreatorDlg> p;
        p.panel.SetTickSource([]() -> uint32_t {
            const int reading = meet.load() ? ++readings : 0;
            if (reading == 2 || reading == 3) {
                arrived[reading].fetch_add(1);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (arrived[reading].load() < 2 && std::chrono::steady_clock::now() < until) {
                    std::this_thread::yield();
                }
            }
            return clock.load();
        });
        p.panel.StartRun();
        clock = 2000;   // one second of work: an update is due
        meet = true;
        std::thread first([&p] { p.panel.SetProgress(40); });
        std::thread second([&p] { p.panel.SetProgress(41); });
        first.join();
        second.join();
        QCoreApplication::processEvents();
        QCOMPARE(p.panel.Timer().GetTotal(), uint32_t(1000));
        QVERIFY(Status(p.panel).startsWith(QStringLiteral("4")));
        p.panel.FinishRun();
    }
};

QTEST_MAIN(OperationPanelTest)
#include "OperationPanelTest.moc"
