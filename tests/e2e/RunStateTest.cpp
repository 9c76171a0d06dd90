// What a run looks like around its work: Stop in the middle, a bad input, an output that
// would overwrite an input, closing the window while a panel works, and a second operation
// started in another panel while the first one runs.
#include "E2eSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "core/ErrorCatalogue.h"
#include "tests/conformance/Oracle.h"
#include "core/TimeFields.h"

#include <QClipboard>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace e2e;
using conformance::Concat;
using conformance::HashesOf;
using conformance::StreamBytes;

namespace {

struct CInput {
    std::string fixture;
    std::string name;
};

std::vector<fs::path> Prepare(const std::vector<CInput>& inputs, const fs::path& dir)
{
    std::vector<fs::path> paths;
    for (const CInput& in : inputs) {
        paths.push_back(Copy(in.fixture, dir, in.name));
    }
    return paths;
}

std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Where the last packet of a file ends, in seconds, as ffprobe reads the packets (not the
// header's duration, which a stopped run may not have rewritten).
double LastPacketEnd(const fs::path& file)
{
    const testsupport::CommandResult probe = testsupport::Run(
        {"ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", file.string()});
    double end = 0;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        double pts = 0;
        double duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) >= 1) {
            end = std::max(end, pts + duration);
        }
    }
    return end;
}

bool IsProperPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return part.size() < whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Windows Media panels work on worker threads; the others in the window's own thread.
bool RunsOnWorkers(int panel) { return panel >= 6 && panel <= 9; }

struct CStopRow {
    const char* name;
    int panel;
    std::vector<CInput> inputs;
    std::string output;
};

const std::vector<CStopRow>& StopRows()
{
    static const std::vector<CStopRow> rows = {
        {"AVI link", 2, {{"avi/mpeg4_mp3.avi", "a.avi"}, {"avi/mpeg4_mp3_b.avi", "b.avi"}}, "a_link.avi"},
        {"WAV link", 4, {{"wav/pcm16_stereo44.wav", "a.wav"}, {"wav/pcm16_stereo44.wav", "b.wav"}}, "a_link.wav"},
        {"FLV link", 11, {{"flv/flv1_mp3.flv", "a.flv"}, {"flv/flv1_mp3_b.flv", "b.flv"}}, "a_link.flv"},
        {"WMV link", 8, {{"wmv/wmv2_wmav2.wmv", "a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "b.wmv"}}, "a_link.wmv"},
    };
    return rows;
}

struct CErrorRow {
    const char* name;
    int panel;
    std::vector<CInput> inputs;
    int button;
    QString from;
    QString to;
    int code;
    int namedInput = -1;   // the input the box names as its detail; -1: none
};

const std::vector<CErrorRow>& ErrorRows()
{
    static const std::vector<CErrorRow> rows = {
        {"AVI Audio Cut without sound", 0, {{"avi/mpeg4_only.avi", "silent.avi"}}, 1062, {}, {}, 1201, 0},
        {"WAV link of a file without sound", 4, {{"wav/pcm16.wav", "a.wav"}, {"avi/mpeg4_only.avi", "b.avi"}}, 1063,
         {}, {}, 1201, 1},
        {"WMV Video Cut of sound only", 6, {{"wmv/wmav2_only.wma", "talk.wma"}}, 1061, {}, {}, 1350},
        {"WMV union of a sound-only video source", 7, {{"wmv/wmav2_only_b.wma", "v.wmv"}, {"wmv/wmav2_only.wma", "a.wma"}},
         1063, {}, {}, 1350},
        {"FLV link of different sound formats", 11, {{"flv/flv1_mp3.flv", "a.flv"}, {"flv/flv1_pcm.flv", "b.flv"}},
         1063, {}, {}, 1302},
        {"FLV extract with the start after the end", 12, {{"flv/flv1_mp3.flv", "s.flv"}}, 1063, "0:0:2.000", "0:0:1.000",
         1301},
        {"FLV Video Cut of screen video", 10, {{"flv/screen.flv", "s.flv"}}, 1061, {}, {}, 9025},
    };
    return rows;
}

struct CRefusalRow {
    const char* name;
    int panel;
    std::vector<CInput> inputs;
    std::string output;   // typed over the proposal: names one of the inputs
    int button;
};

const std::vector<CRefusalRow>& RefusalRows()
{
    static const std::vector<CRefusalRow> rows = {
        {"AVI Video Cut onto its input", 0, {{"avi/mjpeg_pcm.avi", "clip.avi"}}, "clip.avi", 1061},
        // The button forces ".mp3": the FLV file that happens to be named so is the input.
        {"FLV Audio Cut whose forced name is the input", 10, {{"flv/flv1_mp3.flv", "clip.mp3"}}, "clip.avi", 1062},
        {"WAV link onto its second file", 4, {{"wav/pcm16.wav", "a.wav"}, {"wav/pcm16_b.wav", "b.wav"}}, "b.wav", 1063},
        {"WMV link onto its first file", 8, {{"wmv/wmv2_wmav2.wmv", "a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "b.wmv"}},
         "a.wmv", 1063},
        {"WMV union onto its sound source", 7, {{"wmv/wmv2_wmav2.wmv", "v.wmv"}, {"wmv/wmav2_only.wma", "a.wma"}},
         "a.wma", 1063},
    };
    return rows;
}

} // namespace

class RunStateTest : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { RemoveScratch(); }

    void StopLeavesACompleteShorterOutputAndNoBox_data()
    {
        AddRowColumn(StopRows());
    }
    void StopLeavesACompleteShorterOutputAndNoBox()
    {
        QFETCH(int, row);
        const CStopRow& r = StopRows()[row];
        const fs::path dir = Scratch("e2e_stop_" + Tag(r.name).toStdString());
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(r.panel);
        const std::vector<fs::path> inputs = Prepare(r.inputs, dir);
        w.Drop(inputs);
        QString statusAtStop;
        if (RunsOnWorkers(r.panel)) {
            panel->SetTickSource(&SlowTick);
            Click(panel, 1063);
            QTRY_VERIFY_WITH_TIMEOUT(Bar(panel) > 0, 10000);
            Click(panel, 1064);
            statusAtStop = Status(panel);
            QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        } else {
            // Stop is pressed at the first moment the run lets the window work.
            panel->SetTickSource(&FastTick);
            QTimer::singleShot(0, panel, [&] {
                statusAtStop = Status(panel);
                Click(panel, 1064);
            });
            Click(panel, 1063);
            QVERIFY(Done(panel));
        }
        QVERIFY(boxes.boxes.empty());
        // The bar keeps what it showed when Stop was pressed; the status line says that the
        // run was stopped and how far the output reaches (as ffprobe reads it).
        QVERIFY(statusAtStop != QStringLiteral("100 %"));
        QVERIFY(Bar(panel) < 100);
        const fs::path out = dir / r.output;
        const double seconds = LastPacketEnd(out);
        QVERIFY2(Status(panel) == QStringLiteral("Stopped — the output holds 0:00:00 – 0:00:0%1").arg(int(seconds)) ||
                     Status(panel) == QStringLiteral("Stopped — the output holds 0:00:00 – 0:00:0%1").arg(int(seconds + 0.05)),
                 qPrintable(Status(panel) + QStringLiteral(" / ffprobe: %1 s").arg(seconds)));
        QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
        if (r.panel == 4) {
            const std::string whole = StreamBytes(inputs[0], 'a') + StreamBytes(inputs[1], 'a');
            const std::string kept = StreamBytes(out, 'a');
            QVERIFY(!kept.empty() && kept.size() < whole.size());
            QVERIFY(whole.compare(0, kept.size(), kept) == 0);
        } else {
            size_t kept = 0;
            for (char kind : {'v', 'a'}) {
                const auto part = HashesOf(out, kind);
                const auto whole = Concat({HashesOf(inputs[0], kind), HashesOf(inputs[1], kind)});
                QVERIFY2(part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin()),
                         &kind);
                kept += part.size();
            }
            QVERIFY(kept > 0);
            QVERIFY(IsProperPrefix(HashesOf(out, 'v'), Concat({HashesOf(inputs[0], 'v'), HashesOf(inputs[1], 'v')})));
        }
        // Stopped runs can run again, to the end.
        panel->SetTickSource(&FastTick);
        Click(panel, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QCOMPARE(Status(panel), QStringLiteral("100 %"));
    }

    void BadInputShowsItsNumberedErrorAndLeavesNoOutput_data()
    {
        AddRowColumn(ErrorRows());
    }
    void BadInputShowsItsNumberedErrorAndLeavesNoOutput()
    {
        QFETCH(int, row);
        const CErrorRow& r = ErrorRows()[row];
        const fs::path dir = Scratch("e2e_error_" + Tag(r.name).toStdString());
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(r.panel);
        const std::vector<fs::path> inputs = Prepare(r.inputs, dir);
        w.Drop(inputs);
        const std::set<std::string> before = Entries(dir);
        if (!r.from.isEmpty()) {
            TypeTime(panel, false, r.from);
            TypeTime(panel, true, r.to);
        }
        Click(panel, r.button);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel) && !boxes.boxes.empty(), 20000);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        const std::wstring detail = r.namedInput >= 0 ? inputs[static_cast<size_t>(r.namedInput)].wstring() : L"";
        const clipwerk::CErrorPopupText expected = clipwerk::BuildErrorPopup(r.code, detail);
        QCOMPARE(boxes.boxes[0].title, QString::fromStdWString(expected.caption));
        QVERIFY(boxes.boxes[0].title.contains(QString::number(r.code)));
        QCOMPARE(boxes.boxes[0].text, QString::fromStdWString(expected.boxText));
        QVERIFY(Entries(dir) == before);
        // The bar does not jump to 100 after a failure; the buttons are back.
        QVERIFY(Status(panel) != QStringLiteral("100 %"));
        QVERIFY(Bar(panel) < 100);
        QVERIFY(panel->Item<QAbstractButton>(r.button)->isEnabled());
    }

    // A file dropped while a panel works in the window's thread: the run keeps the files it
    // started with. The separation panel takes the new file for its next run; the AVI
    // extraction panel, whose run reads the chosen input's frame rate, leaves it alone.
    void ADropDuringARunDoesNotChangeTheRun_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("taken");
        QTest::newRow("AVI separation") << 0 << 1061 << true;
        QTest::newRow("AVI extraction") << 3 << 1063 << false;
    }
    void ADropDuringARunDoesNotChangeTheRun()
    {
        QFETCH(int, panel);
        QFETCH(int, button);
        QFETCH(bool, taken);
        const fs::path dir = Scratch("e2e_drop_during_" + std::to_string(panel));
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(panel);
        const auto first = Copy("avi/mpeg4_mp3.avi", dir, "first.avi");
        const auto second = Copy("avi/mjpeg_pcm.avi", dir, "second.avi");
        w.Drop({first});
        p->SetTickSource(&FastTick);
        QTimer::singleShot(0, p, [&] { w.Drop({second}); });
        Click(p, button);
        QVERIFY(Done(p));
        QVERIFY(boxes.boxes.empty());
        const fs::path out = dir / (panel == 0 ? "first_cut.avi" : "first_extr.avi");
        QCOMPARE(HashesOf(out, 'v'), HashesOf(first, 'v'));
        QVERIFY(!fs::exists(dir / "second_cut.avi") && !fs::exists(dir / "second_extr.avi"));
        const QString shown = clipwerk::gui::ControlText(p->GetDlgItem(1052));
        QCOMPARE(shown, Q(taken ? second : first));
    }

    // The AVI panel's Audio Cut of AAC proposes and writes an ADTS ".aac" file, not a WAV
    // file that nothing decodes.
    void AnAacAudioCutIsAnAdtsFile()
    {
        const fs::path dir = Scratch("e2e_aac_cut");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(0);
        const auto input = Copy("avi/aac_ffmpeg.avi", dir, "clip.avi");
        w.Drop({input});
        Click(p, 1062);
        QTRY_VERIFY_WITH_TIMEOUT(Done(p), 20000);
        QVERIFY(boxes.boxes.empty());
        const fs::path out = dir / "clip_cut.aac";
        QCOMPARE(clipwerk::gui::ControlText(p->GetDlgItem(1058)), Q(out));
        QCOMPARE(QString::fromStdString(testsupport::ProbeValue(out, "format=format_name")), QStringLiteral("aac"));
        QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
        QVERIFY(!fs::exists(dir / "clip_cut.wav"));
    }

    // The WAV extraction panel refuses AAC when the file is chosen, naming it.
    void AnAacInputOfTheWavExtractionIsRefusedWhenChosen()
    {
        const fs::path dir = Scratch("e2e_aac_wav_extract");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(5);
        const auto input = Copy("avi/aac_ffmpeg.avi", dir, "clip.avi");
        w.Drop({input});
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 5000);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QVERIFY(boxes.boxes[0].title.contains(QStringLiteral("1376")));
        QVERIFY(boxes.boxes[0].text.contains(Q(input)));
        QVERIFY(clipwerk::gui::ControlText(p->GetDlgItem(1052)).isEmpty());
        QCOMPARE(Entries(dir), std::set<std::string>{"clip.avi"});
    }

    // Stop gives the run button back at once, while the stopped loop still ends its last
    // step inside a progress update: a click then must not start the same panel's work
    // inside its own unfinished run.
    void ARunClickedWhileItsStoppedRunEndsStartsNothing()
    {
        const fs::path dir = Scratch("e2e_click_after_stop");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(2);
        const auto parts = Prepare({{"avi/mpeg4_mp3.avi", "a.avi"}, {"avi/mpeg4_mp3_b.avi", "b.avi"}}, dir);
        w.Drop(parts);
        p->SetTickSource(&FastTick);
        QTimer::singleShot(0, p, [&] {
            Click(p, 1064);
            Click(p, 1063);
        });
        Click(p, 1063);
        QVERIFY(Done(p));
        QVERIFY(boxes.boxes.empty());
        QVERIFY(Status(p) != QStringLiteral("100 %"));
        const fs::path out = dir / "a_link.avi";
        QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
        QVERIFY(IsProperPrefix(HashesOf(out, 'v'), Concat({HashesOf(parts[0], 'v'), HashesOf(parts[1], 'v')})));
    }

    // A separation pressed before any input was chosen says why, proposes no output name
    // (the button's extension alone would name a hidden file) and writes nothing.
    void ASeparationWithoutInputWritesNothing_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("button");
        QTest::newRow("AVI Video Cut") << 0 << 1061;
        QTest::newRow("WMV Audio Cut") << 6 << 1062;
        QTest::newRow("FLV Audio Cut") << 10 << 1062;
    }
    void ASeparationWithoutInputWritesNothing()
    {
        QFETCH(int, panel);
        QFETCH(int, button);
        const fs::path dir = Scratch("e2e_no_input_" + std::to_string(panel));
        const fs::path before = fs::current_path();
        fs::current_path(dir);
        struct CBack {
            fs::path to;
            ~CBack() { fs::current_path(to); }
        } back{before};
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(panel);
        Click(p, button);
        QTRY_VERIFY_WITH_TIMEOUT(Done(p) && !boxes.boxes.empty(), 5000);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QVERIFY(clipwerk::gui::ControlText(p->GetDlgItem(1058)).isEmpty());
        QVERIFY(Entries(dir).empty());
    }

    // On a Japanese system the panel's texts and the box are Japanese.
    void TheErrorBoxSpeaksTheSystemsLanguage()
    {
        qputenv("LANG", "ja_JP.UTF-8");
        struct CEnglishAfter {
            ~CEnglishAfter() { qputenv("LANG", "C"); }
        } english;
        const fs::path dir = Scratch("e2e_error_ja");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(0);
        w.Drop(Prepare({{"avi/mpeg4_only.avi", "silent.avi"}}, dir));
        QCOMPARE(panel->Item<QAbstractButton>(1062)->text(), QStringLiteral("音声切り出し(&A)"));
        Click(panel, 1062);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 5000);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("エラーNo.1201"));
        QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("音声ストリームがありません")));
        QVERIFY(!fs::exists(dir / "silent_cut.wav"));
    }

    // Every box opens centred on the main window, wherever that window is: one raised by a
    // drop, one before a run, one from a worker thread during a run, and a question.
    void BoxesOpenCentredOnTheMainWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("unreadable input") << 0;
        QTest::newRow("output names an input") << 1;
        QTest::newRow("error during a worker run") << 2;
        QTest::newRow("replace question") << 3;
    }
    void BoxesOpenCentredOnTheMainWindow()
    {
        QFETCH(int, kind);
        const fs::path dir = Scratch("e2e_box_place_" + std::to_string(kind));
        CWindow w;
        w.main->move(500, 350);
        std::vector<QRect> places;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                places.push_back(box->frameGeometry());
                box->done(box->button(QMessageBox::Ok) ? QMessageBox::Ok : 0);
            }
        });
        watch.start();
        if (kind == 0) {
            w.Choose(3);
            std::ofstream(dir / "bad.avi") << "not a movie";
            w.Drop({dir / "bad.avi"});
        } else if (kind == 1) {
            CBaseOpe* p = w.Choose(4);
            w.Drop(Prepare({{"wav/pcm16.wav", "a.wav"}}, dir));
            p->Item<QLineEdit>(1058)->setText(Q(dir / "a.wav"));
            Click(p, 1063);
        } else if (kind == 2) {
            CBaseOpe* p = w.Choose(6);
            w.Drop(Prepare({{"wmv/wmav2_only.wma", "talk.wma"}}, dir));
            Click(p, 1061);
        } else {
            CBaseOpe* p = w.Choose(5);
            w.Drop(Prepare({{"wav/pcm16.wav", "a.wav"}}, dir));
            std::ofstream(dir / "a_extr.wav") << "x";
            Click(p, 1063);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!places.empty(), 5000);
        const QPoint centre = w.main->frameGeometry().center();
        QVERIFY2((places[0].center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("box centre %1,%2, window centre %3,%4")
                                .arg(places[0].center().x()).arg(places[0].center().y()).arg(centre.x()).arg(centre.y())));
    }

    // The stopped status line in Japanese.
    void TheStoppedStatusSpeaksTheSystemsLanguage()
    {
        qputenv("LANG", "ja_JP.UTF-8");
        struct CEnglishAfter {
            ~CEnglishAfter() { qputenv("LANG", "C"); }
        } english;
        const fs::path dir = Scratch("e2e_stopped_ja");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(4);
        w.Drop(Prepare({{"wav/pcm16_stereo44.wav", "a.wav"}, {"wav/pcm16_stereo44.wav", "b.wav"}}, dir));
        panel->SetTickSource(&FastTick);
        QTimer::singleShot(0, panel, [&] { Click(panel, 1064); });
        Click(panel, 1063);
        QVERIFY(Done(panel));
        QVERIFY(fs::exists(dir / "a_link.wav"));
        QCOMPARE(Status(panel), QStringLiteral("停止しました — 出力ファイルには 0:00:00 – 0:00:0%1 が入っています")
                                    .arg(int(LastPacketEnd(dir / "a_link.wav"))));
    }

    // A FIFO or a device named as the output is refused with the writer's numbered box,
    // whose detail line says why, and it is still there afterwards.
    void ASpecialFileAsOutputIsRefusedAndKept_data()
    {
        AddRowColumn(StopRows());
    }
    void ASpecialFileAsOutputIsRefusedAndKept()
    {
        QFETCH(int, row);
        const CStopRow& r = StopRows()[row];
        const fs::path dir = Scratch("e2e_special_" + Tag(r.name).toStdString());
        const std::vector<fs::path> inputs = Prepare(r.inputs, dir);
        std::vector<fs::path> nodes = {dir / ("fifo_" + r.output)};
        QCOMPARE(mkfifo(nodes[0].c_str(), 0644), 0);
        if (mknod((dir / ("dev_" + r.output)).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            nodes.push_back(dir / ("dev_" + r.output));
        }
        for (const fs::path& node : nodes) {
            CBoxCloser boxes;
            CWindow w;
            CBaseOpe* panel = w.Choose(r.panel);
            w.Drop(inputs);
            panel->Item<QLineEdit>(1058)->setText(Q(node));
            const auto type = fs::symlink_status(node).type();
            Click(panel, 1063);
            QTRY_VERIFY_WITH_TIMEOUT(Done(panel) && !boxes.boxes.empty(), 20000);
            QCOMPARE(boxes.boxes.size(), size_t(1));
            QVERIFY(boxes.boxes[0].title.startsWith(QStringLiteral("Error No.")));
            QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("not a regular file")),
                     qPrintable(boxes.boxes[0].text));
            QVERIFY(fs::symlink_status(node).type() == type);
            QVERIFY(testsupport::TempFilesBeside(node).empty());
        }
    }

    // A run that fails while writing (the disk fills up) leaves the file that was under the
    // output name exactly as it was, and no temporary file.
    void AFailedRunKeepsThePreviousOutput_data()
    {
        AddRowColumn(StopRows());
    }
    void AFailedRunKeepsThePreviousOutput()
    {
        QFETCH(int, row);
        const CStopRow& r = StopRows()[row];
        const fs::path dir = Scratch("e2e_keep_" + Tag(r.name).toStdString());
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(r.panel);
        w.Drop(Prepare(r.inputs, dir));
        const fs::path out = dir / r.output;
        std::ofstream(out) << "the previous output";
        {
            const testsupport::CFileSizeLimit full(1000);
            Click(panel, 1063);
            QTRY_VERIFY_WITH_TIMEOUT(Done(panel) && !boxes.boxes.empty(), 20000);
        }
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(conformance::ReadAll(out)), QStringLiteral("the previous output"));
        QVERIFY(testsupport::TempFilesBeside(out).empty());
        QVERIFY(Status(panel) != QStringLiteral("100 %"));
    }

    void OutputNamingAnInputIsRefused_data()
    {
        AddRowColumn(RefusalRows());
    }
    void OutputNamingAnInputIsRefused()
    {
        QFETCH(int, row);
        const CRefusalRow& r = RefusalRows()[row];
        const fs::path dir = Scratch("e2e_refuse_" + Tag(r.name).toStdString());
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(r.panel);
        const std::vector<fs::path> inputs = Prepare(r.inputs, dir);
        w.Drop(inputs);
        panel->Item<QLineEdit>(1058)->setText(Q(dir / r.output));
        const QString status = Status(panel);
        Click(panel, r.button);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 5000);
        QVERIFY(Done(panel));
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("The output file is one of the input files.")));
        // Nothing was touched: the inputs are the fixtures, the panel never ran.
        for (size_t i = 0; i < inputs.size(); ++i) {
            QVERIFY(conformance::ReadAll(inputs[i]) == conformance::ReadAll(testsupport::Fixture(r.inputs[i].fixture)));
        }
        std::set<std::string> names;
        for (const CInput& in : r.inputs) {
            names.insert(in.name);
        }
        QVERIFY(Entries(dir) == names);
        QCOMPARE(Status(panel), status);
        QVERIFY(panel->Item<QAbstractButton>(r.button)->isEnabled());
        QVERIFY(!panel->Item<QAbstractButton>(1064)->isEnabled());
    }

    // A run whose output exists asks first: OK replaces the file, Cancel leaves it and the
    // panel as they were. A file the save chooser returned has had the chooser's own
    // question, so the run does not ask again.
    void AnExistingOutputIsReplacedOnlyWhenTheUserAgrees_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("OK") << true << false << false;
        QTest::newRow("Cancel") << false << false << false;
        QTest::newRow("Cancel, Japanese") << false << true << false;
        QTest::newRow("chosen in the save chooser") << true << false << true;
    }
    void AnExistingOutputIsReplacedOnlyWhenTheUserAgrees()
    {
        QFETCH(bool, answer);
        QFETCH(bool, japanese);
        QFETCH(bool, chosen);
        if (japanese) {
            qputenv("LANG", "ja_JP.UTF-8");
        }
        struct CEnglishAfter {
            ~CEnglishAfter()
            {
                qputenv("LANG", "C");
                clipwerk::gui::SetFileChooserHandler({});
            }
        } english;
        const fs::path dir = Scratch(std::string("e2e_replace_") + QTest::currentDataTag());
        CBoxCloser boxes;
        boxes.answer = answer;
        CWindow w;
        CBaseOpe* panel = w.Choose(5);
        const auto inputs = Prepare({{"wav/pcm16.wav", "take.wav"}}, dir);
        w.Drop(inputs);
        const fs::path out = dir / "take_extr.wav";
        std::ofstream(out) << "the previous output";
        if (chosen) {
            clipwerk::gui::SetFileChooserHandler([&](const clipwerk::gui::CFileChooserRequest&) {
                return QStringList{Q(out)};
            });
            Click(panel, 1059);
        }
        const QString status = Status(panel);
        panel->SetTickSource(&FastTick);
        Click(panel, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 5000);
        QVERIFY(boxes.boxes.empty());
        if (chosen) {
            QVERIFY(boxes.questions.empty());
        } else {
            QCOMPARE(boxes.questions.size(), size_t(1));
            const QString& q = boxes.questions[0].text;
            QVERIFY2(q.contains(QStringLiteral("take_extr.wav")) && q.contains(Q(dir)), qPrintable(q));
            QVERIFY2(q.startsWith(japanese ? QStringLiteral("「take_extr.wav」を置き換えますか")
                                           : QStringLiteral("Replace \"take_extr.wav\"?")),
                     qPrintable(q));
        }
        if (answer) {
            QCOMPARE(StreamBytes(out, 'a'), StreamBytes(inputs[0], 'a'));
            QCOMPARE(Status(panel), QStringLiteral("100 %"));
        } else {
            QCOMPARE(QString::fromStdString(conformance::ReadAll(out)), QStringLiteral("the previous output"));
            QCOMPARE(Status(panel), status);
            QVERIFY(panel->Item<QAbstractButton>(1063)->isEnabled());
            QVERIFY(testsupport::TempFilesBeside(out).empty());
        }
    }

    // A path pasted into the input field is taken as a chosen file: when the field is left
    // with Enter, or at the latest when a run button is pressed by its key. A path that is
    // no file gets its numbered box when the run is asked for, and nothing is written.
    void APastedInputPathRunsAsAChosenOne_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("pasted");   // below the case's folder
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("output");   // proposed, empty: none
        QTest::addColumn<int>("code");
        QTest::newRow("WAV extraction, Enter") << 5 << 1063 << "take.wav" << true << "take_extr.wav" << 0;
        QTest::newRow("AVI Video Cut, no Enter") << 0 << 1061 << "film.avi" << false << "film_cut.avi" << 0;
        QTest::newRow("a file that does not exist") << 5 << 1063 << "gone.wav" << true << "" << 1352;
        QTest::newRow("a folder") << 0 << 1061 << "sub" << true << "" << 1353;
    }
    void APastedInputPathRunsAsAChosenOne()
    {
        QFETCH(int, panel);
        QFETCH(int, button);
        QFETCH(QString, pasted);
        QFETCH(bool, enter);
        QFETCH(QString, output);
        QFETCH(int, code);
        const fs::path dir = Scratch("e2e_paste_" + Tag(QTest::currentDataTag()).toStdString());
        const auto inputs = Prepare({{"wav/pcm16.wav", "take.wav"}, {"avi/mjpeg_pcm.avi", "film.avi"}}, dir);
        fs::create_directory(dir / "sub");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(panel);
        auto* field = p->Item<QLineEdit>(1052);
        QVERIFY(!field->isReadOnly());
        const QString path = Q(dir / pasted.toStdString());
        QApplication::clipboard()->setText(path);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), path);
        if (enter) {
            QTest::keyClick(field, Qt::Key_Return);
        }
        const auto before = Entries(dir);
        p->SetTickSource(&FastTick);
        p->Item<QAbstractButton>(button)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(p), 5000);
        if (code != 0) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), size_t(1), 5000);
            QVERIFY(boxes.boxes[0].title.contains(QString::number(code)));
            QVERIFY2(boxes.boxes[0].text.contains(path), qPrintable(boxes.boxes[0].text));
            QVERIFY(Entries(dir) == before);
            QCOMPARE(field->text(), path);
            return;
        }
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(clipwerk::gui::ControlText(p->GetDlgItem(1058)), Q(dir / output.toStdString()));
        if (panel == 5) {
            QCOMPARE(Fields(p, true), QStringLiteral("0:0:1.000"));
            QCOMPARE(StreamBytes(dir / output.toStdString(), 'a'), StreamBytes(inputs[0], 'a'));
        } else {
            QCOMPARE(HashesOf(dir / output.toStdString(), 'v'), HashesOf(inputs[1], 'v'));
        }
    }

    void TooFewInputsStartNothing_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QStringList>("fixtures");
        QTest::newRow("AVI link, empty list") << 2 << QStringList{};
        QTest::newRow("WAV link, empty list") << 4 << QStringList{};
        QTest::newRow("WMV link, empty list") << 8 << QStringList{};
        QTest::newRow("FLV link, one file") << 11 << QStringList{QStringLiteral("flv/flv1_mp3.flv")};
    }
    void TooFewInputsStartNothing()
    {
        QFETCH(int, panel);
        QFETCH(QStringList, fixtures);
        const fs::path dir = Scratch("e2e_nothing_" + std::to_string(panel));
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(panel);
        std::vector<fs::path> files;
        for (const QString& f : fixtures) {
            files.push_back(Copy(f.toStdString(), dir));
        }
        if (!files.empty()) {
            w.Drop(files);
        }
        const auto before = Entries(dir);
        const QString status = Status(p);
        Click(p, 1063);
        QTest::qWait(50);
        QVERIFY(Done(p));
        QCOMPARE(Status(p), status);
        QCOMPARE(Bar(p), 0);
        QVERIFY(boxes.boxes.empty());
        QVERIFY(Entries(dir) == before);
    }

    // A field out of its range is reported once, shows its kept value again, and the run
    // goes on with the values taken.
    void AFieldOutOfRangeIsReportedOnceAndTheRunGoesOn()
    {
        const fs::path dir = Scratch("e2e_range");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(5);
        const auto inputs = Prepare({{"wav/pcm16.wav", "take.wav"}}, dir);
        w.Drop(inputs);
        TypeTime(p, false, QStringLiteral("0:60:0.000"));
        Click(p, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(p) && !boxes.boxes.empty(), 5000);
        QTest::qWait(50);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes[0].text, QString::fromStdWString(clipwerk::TimeFieldRangeMessage(clipwerk::kStartMinutes)));
        QCOMPARE(Fields(p, false), QStringLiteral("0:0:0.000"));
        QCOMPARE(Status(p), QStringLiteral("100 %"));
        QCOMPARE(StreamBytes(dir / "take_extr.wav", 'a'), StreamBytes(inputs[0], 'a'));
    }

    void TheWindowCannotCloseWhileAPanelRuns_data()
    {
        QTest::addColumn<int>("panel");
        QTest::newRow("AVI link, in the window's thread") << 2;
        QTest::newRow("WMV link, on workers") << 8;
    }
    void TheWindowCannotCloseWhileAPanelRuns()
    {
        QFETCH(int, panel);
        const fs::path dir = Scratch("e2e_close_" + std::to_string(panel));
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(panel);
        if (panel == 8) {
            w.Drop(Prepare({{"wmv/wmv2_wmav2.wmv", "a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "b.wmv"}}, dir));
        } else {
            w.Drop(Prepare({{"avi/mpeg4_mp3.avi", "a.avi"}, {"avi/mpeg4_mp3_b.avi", "b.avi"}}, dir));
        }
        // Closing is tried while the run works: the title bar's Close, then the window
        // manager's close (Alt+F4, the task bar).
        bool visibleWhileRunning = false;
        auto tryToClose = [&] {
            QVERIFY(!p->IsIdle());
            QTest::mouseClick(w.main->GetDlgItem(clipwerk::app::kIdClose), Qt::LeftButton);
            w.main->close();
            visibleWhileRunning = w.main->isVisible();
        };
        if (panel == 8) {
            p->SetTickSource(&SlowTick);
            Click(p, 1063);
            QTRY_VERIFY_WITH_TIMEOUT(Bar(p) > 0, 10000);
            tryToClose();
            QTRY_VERIFY_WITH_TIMEOUT(Done(p), 20000);
        } else {
            p->SetTickSource(&FastTick);
            QTimer::singleShot(0, p, tryToClose);
            Click(p, 1063);
        }
        QVERIFY(visibleWhileRunning);
        QCOMPARE(Status(p), QStringLiteral("100 %"));
        QVERIFY(boxes.boxes.empty());
        w.main->close();
        QVERIFY(!w.main->isVisible());
    }

    // After Stop the flag says idle while the workers still end their last step: the window
    // may close, and it waits for them before the panels go away.
    void ClosingAfterStopWaitsForTheWorkers()
    {
        const fs::path dir = Scratch("e2e_close_after_stop");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(8);
        const auto inputs = Prepare({{"wmv/wmv2_wmav2.wmv", "a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "b.wmv"}}, dir);
        w.Drop(inputs);
        p->SetTickSource(&SlowTick);
        Click(p, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Bar(p) > 0, 10000);
        Click(p, 1064);
        // The worker cannot have ended: its last step needs the window's thread.
        QVERIFY(p->WorkerRunning());
        w.main->close();
        QVERIFY(!w.main->isVisible());
        w.main.reset();
        const fs::path out = dir / "a_link.wmv";
        QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
        QVERIFY(IsProperPrefix(HashesOf(out, 'v'), Concat({HashesOf(inputs[0], 'v'), HashesOf(inputs[1], 'v')})));
        QVERIFY(boxes.boxes.empty());
    }

    // A run in the window's thread lets the window work in its progress updates: the user
    // switches to another panel and runs it; the first run waits until the second is done,
    // then goes on, hidden, to its end.
    void ASecondOperationRunsWhileTheFirstWaits()
    {
        const fs::path dir = Scratch("e2e_second");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* link = w.Choose(2);
        const auto parts = Prepare({{"avi/mpeg4_mp3.avi", "a.avi"}, {"avi/mpeg4_mp3_b.avi", "b.avi"}}, dir);
        w.Drop(parts);
        link->SetTickSource(&FastTick);
        bool firstWasRunning = false;
        bool secondDone = false;
        QTimer::singleShot(0, link, [&] {
            CBaseOpe* cut = w.Choose(10);
            QVERIFY(!link->isVisible());
            w.Drop({Copy("flv/flv1_mp3.flv", dir, "s.flv")});
            Click(cut, 1061);
            secondDone = Done(cut) && Status(cut) == QStringLiteral("100 %");
            firstWasRunning = !link->IsIdle();
        });
        Click(link, 1063);
        QVERIFY(secondDone);
        QVERIFY(firstWasRunning);
        QCOMPARE(Status(link), QStringLiteral("100 %"));
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(HashesOf(dir / "a_link.avi", 'v'), Concat({HashesOf(parts[0], 'v'), HashesOf(parts[1], 'v')}));
        QCOMPARE(HashesOf(dir / "s_cut.avi", 'v'), HashesOf(dir / "s.flv", 'v'));
    }

    // A Windows Media run goes on on its workers while the user works in another panel.
    void AHiddenWorkerPanelKeepsRunning()
    {
        const fs::path dir = Scratch("e2e_hidden");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* link = w.Choose(8);
        const auto parts = Prepare({{"wmv/wmv2_wmav2.wmv", "a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "b.wmv"}}, dir);
        w.Drop(parts);
        link->SetTickSource(&SlowTick);
        Click(link, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Bar(link) > 0, 10000);
        CBaseOpe* cut = w.Choose(0);
        QVERIFY(!link->isVisible());
        w.Drop({Copy("avi/mjpeg_pcm.avi", dir, "c.avi")});
        Click(cut, 1062);
        QCOMPARE(Status(cut), QStringLiteral("100 %"));
        QVERIFY(!link->IsIdle());
        QTRY_VERIFY_WITH_TIMEOUT(Done(link), 20000);
        QCOMPARE(Status(link), QStringLiteral("100 %"));
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(HashesOf(dir / "a_link.wmv", 'v'), Concat({HashesOf(parts[0], 'v'), HashesOf(parts[1], 'v')}));
        QCOMPARE(StreamBytes(dir / "c_cut.wav", 'a'), StreamBytes(dir / "c.avi", 'a'));
    }
};

QTEST_MAIN(RunStateTest)
#include "RunStateTest.moc"
