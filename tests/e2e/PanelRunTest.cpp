// The thirteen panels at work, driven as a user drives them: the input files dropped on the
// main window, the range typed, the run button clicked. Outputs are judged by ffprobe and
// ffmpeg, as clipwerk-cli's are; error boxes are the real ones, read and closed as they open.
#include "E2eSupport.h"
#include "core/ErrorCatalogue.h"
#include "tests/conformance/Oracle.h"

#include <algorithm>
#include <QRegularExpression>

#include <functional>
#include <set>

using namespace e2e;
using conformance::Concat;
using conformance::HashesOf;
using conformance::ReadAll;
using conformance::StreamBytes;
using conformance::StreamCount;

namespace {

struct CInput {
    std::string fixture;
    std::string name;   // the copy's name in the test's folder
};

using Check = std::function<void(const fs::path& dir, const fs::path& out)>;

struct CRunRow {
    const char* name;
    int panel;
    std::vector<CInput> inputs;
    int button;
    QString from;   // typed into the start fields unless empty
    QString to;
    std::string output;   // the output as the button writes it
    Check check;
    std::string typed = {};   // typed over the proposed output before the click, if any
};

// The packets of the output equal those clipwerk-cli writes for the same range, which the
// conformance cases judge against ffmpeg's own reading of the input; and the range did cut.
Check SameAsCommandLine(const char* format, const char* input, const char* from, const char* to)
{
    return [=](const fs::path& dir, const fs::path& out) {
        const fs::path ref = dir / ("ref" + out.extension().string());
        const auto r = conformance::RunCli({format, "extract", (dir / input).string(), "--from", from, "--to", to, "-o",
                                            ref.string(), "-q"});
        QCOMPARE(r.exitCode, 0);
        for (char kind : {'v', 'a'}) {
            QCOMPARE(HashesOf(out, kind), HashesOf(ref, kind));
        }
        const auto kept = HashesOf(out, 'v').size() + HashesOf(out, 'a').size();
        QVERIFY(kept > 0);
        QVERIFY(kept < HashesOf(dir / input, 'v').size() + HashesOf(dir / input, 'a').size());
    };
}

Check SameStreams(const char* source, bool video, bool audio)
{
    return [=](const fs::path& dir, const fs::path& out) {
        QCOMPARE(HashesOf(out, 'v'), video ? HashesOf(dir / source, 'v') : std::vector<std::string>{});
        QCOMPARE(HashesOf(out, 'a'), audio ? HashesOf(dir / source, 'a') : std::vector<std::string>{});
    };
}

Check Joined(const char* first, const char* second)
{
    return [=](const fs::path& dir, const fs::path& out) {
        for (char kind : {'v', 'a'}) {
            QCOMPARE(HashesOf(out, kind), Concat({HashesOf(dir / first, kind), HashesOf(dir / second, kind)}));
        }
        QVERIFY(!HashesOf(out, 'v').empty() || !HashesOf(out, 'a').empty());
    };
}

const std::vector<CRunRow>& RunRows()
{
    static const std::vector<CRunRow> rows = {
        {"AVI Video Cut", 0, {{"avi/mpeg4_mp3.avi", "clip.avi"}}, 1061, {}, {}, "clip_cut.avi",
         SameStreams("clip.avi", true, false)},
        // The button decides the extension, whatever the field held.
        {"AVI Video Cut of an output named .wav", 0, {{"avi/mjpeg_pcm.avi", "clip.avi"}}, 1061, {}, {}, "mine.avi",
         SameStreams("clip.avi", true, false), "mine.wav"},
        {"FLV Audio Cut of an output named .avi", 10, {{"flv/flv1_mp3.flv", "stream.flv"}}, 1062, {}, {}, "mine.mp3",
         [](const fs::path& dir, const fs::path& out) {
             QVERIFY(ReadAll(out) == StreamBytes(dir / "stream.flv", 'a'));
         },
         "mine.avi"},
        {"WMV Audio Cut of an output named .wmv", 6, {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}}, 1062, {}, {}, "mine.wma",
         SameStreams("lecture.wmv", false, true), "mine.wmv"},
        {"AVI Audio Cut", 0, {{"avi/mpeg4_mp3.avi", "clip.avi"}}, 1062, {}, {}, "clip_cut.wav",
         [](const fs::path& dir, const fs::path& out) {
             QCOMPARE(StreamBytes(out, 'a'), StreamBytes(dir / "clip.avi", 'a'));
             QCOMPARE(StreamCount(out, 'v'), 0);
         }},
        {"AVI union", 1, {{"avi/mpeg4_only.avi", "film.avi"}, {"wav/pcm16.wav", "voice.wav"}}, 1063, {}, {},
         "film_comb.avi",
         [](const fs::path& dir, const fs::path& out) {
             QCOMPARE(HashesOf(out, 'v'), HashesOf(dir / "film.avi", 'v'));
             QCOMPARE(StreamBytes(out, 'a'), StreamBytes(dir / "voice.wav", 'a'));
         }},
        {"AVI link", 2, {{"avi/mpeg4_mp3.avi", "part1.avi"}, {"avi/mpeg4_mp3_b.avi", "part2.avi"}}, 1063, {}, {},
         "part1_link.avi", Joined("part1.avi", "part2.avi")},
        {"AVI extract", 3, {{"avi/mpeg4_mp3.avi", "clip.avi"}}, 1063, "0:0:1.000", "0:0:2.000", "clip_extr.avi",
         SameAsCommandLine("avi", "clip.avi", "0:00:01", "0:00:02")},
        {"WAV link", 4, {{"wav/pcm16.wav", "a.wav"}, {"wav/pcm16_b.wav", "b.wav"}}, 1063, {}, {}, "a_link.wav",
         [](const fs::path& dir, const fs::path& out) {
             QCOMPARE(StreamBytes(out, 'a'), StreamBytes(dir / "a.wav", 'a') + StreamBytes(dir / "b.wav", 'a'));
         }},
        // 176,400 bytes a second: 0.5 s to 0.75 s is bytes 88,200 to 132,300.
        {"WAV extract", 5, {{"wav/pcm16_stereo44.wav", "song.wav"}}, 1063, "0:0:0.500", "0:0:0.750", "song_extr.wav",
         [](const fs::path& dir, const fs::path& out) {
             QCOMPARE(StreamBytes(out, 'a'), StreamBytes(dir / "song.wav", 'a').substr(88200, 44100));
         }},
        {"WMV Video Cut", 6, {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}}, 1061, {}, {}, "lecture_cut.wmv",
         SameStreams("lecture.wmv", true, false)},
        {"WMV Audio Cut", 6, {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}}, 1062, {}, {}, "lecture_cut.wma",
         SameStreams("lecture.wmv", false, true)},
        {"WMV union", 7, {{"wmv/wmv2_wmav2.wmv", "film.wmv"}, {"wmv/wmav2_only.wma", "dub.wma"}}, 1063, {}, {},
         "film_comb.wmv",
         [](const fs::path& dir, const fs::path& out) {
             QCOMPARE(HashesOf(out, 'v'), HashesOf(dir / "film.wmv", 'v'));
             QCOMPARE(HashesOf(out, 'a'), HashesOf(dir / "dub.wma", 'a'));
         }},
        {"WMV link", 8, {{"wmv/wmv2_wmav2.wmv", "a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "b.wmv"}}, 1063, {}, {},
         "a_link.wmv", Joined("a.wmv", "b.wmv")},
        {"WMA extract", 9, {{"wmv/wmav2_only.wma", "talk.wma"}}, 1063, "0:0:0.500", "0:0:2.250", "talk_extr.wma",
         SameAsCommandLine("wma", "talk.wma", "0:00:00.500", "0:00:02.250")},
        {"WMV extract", 9, {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}}, 1063, "0:0:1.000", "0:0:2.000", "lecture_extr.wmv",
         SameAsCommandLine("wmv", "lecture.wmv", "0:00:01", "0:00:02")},
        {"FLV Video Cut", 10, {{"flv/flv1_mp3.flv", "stream.flv"}}, 1061, {}, {}, "stream_cut.avi",
         SameStreams("stream.flv", true, false)},
        {"FLV Audio Cut", 10, {{"flv/flv1_mp3.flv", "stream.flv"}}, 1062, {}, {}, "stream_cut.mp3",
         [](const fs::path& dir, const fs::path& out) {
             QVERIFY(ReadAll(out) == StreamBytes(dir / "stream.flv", 'a'));
         }},
        // AAC sound becomes an ADTS file, and the field shows the name that fits it.
        {"FLV Audio Cut of AAC sound", 10, {{"flv/h264_aac.flv", "stream.flv"}}, 1062, {}, {}, "stream_cut.aac",
         [](const fs::path&, const fs::path& out) {
             QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
             QCOMPARE(QString::fromStdString(testsupport::ProbeValue(out, "stream=codec_name", "a:0")), QStringLiteral("aac"));
         }},
        {"FLV link", 11, {{"flv/flv1_mp3.flv", "one.flv"}, {"flv/flv1_mp3_b.flv", "two.flv"}}, 1063, {}, {},
         "one_link.flv", Joined("one.flv", "two.flv")},
        {"FLV extract", 12, {{"flv/flv1_mp3.flv", "stream.flv"}}, 1063, "0:0:1.000", "0:0:2.000", "stream_extr.flv",
         SameAsCommandLine("flv", "stream.flv", "0:00:01.000", "0:00:02.000")},
        {"MP4 Video Cut", 13, {{"mp4/moov_end.mp4", "holiday.mp4"}}, 1061, {}, {}, "holiday_cut.mp4",
         SameStreams("holiday.mp4", true, false)},
        {"MP4 Audio Cut", 13, {{"mp4/moov_end.mp4", "holiday.mp4"}}, 1062, {}, {}, "holiday_cut.m4a",
         SameStreams("holiday.mp4", false, true)},
        {"MP4 union", 14, {{"mp4/video_only.mp4", "film.mp4"}, {"mp4/audio_only.m4a", "music.m4a"}}, 1063, {}, {},
         "film_comb.mp4",
         [](const fs::path& dir, const fs::path& out) {
             QCOMPARE(HashesOf(out, 'v'), HashesOf(dir / "film.mp4", 'v'));
             QCOMPARE(HashesOf(out, 'a'), HashesOf(dir / "music.m4a", 'a'));
         }},
        {"MP4 link", 15, {{"mp4/chapter02.mp4", "GH020042.mp4"}, {"mp4/chapter03.mp4", "GH030042.mp4"}}, 1063, {}, {},
         "GH020042_link.mp4", Joined("GH020042.mp4", "GH030042.mp4")},
        {"MP4 extract", 16, {{"mp4/bframes.mp4", "holiday.mp4"}}, 1063, "0:0:0.700", "0:0:1.500", "holiday_extr.mp4",
         SameAsCommandLine("mp4", "holiday.mp4", "0:00:00.700", "0:00:01.500")},
    };
    return rows;
}

// The inputs copied into a fresh folder, in order.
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

std::set<std::string> NamesOf(const std::vector<CInput>& inputs)
{
    std::set<std::string> names;
    for (const CInput& in : inputs) {
        names.insert(in.name);
    }
    return names;
}

} // namespace

class PanelRunTest : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { RemoveScratch(); }

    void EveryPanelWritesWhatItsButtonPromises_data()
    {
        AddRowColumn(RunRows());
    }
    void EveryPanelWritesWhatItsButtonPromises()
    {
        QFETCH(int, row);
        const CRunRow& r = RunRows()[row];
        const fs::path dir = Scratch("e2e_run_" + Tag(r.name).toStdString());
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(r.panel);
        QVERIFY(panel->isVisible());
        w.Drop(Prepare(r.inputs, dir));
        if (!r.from.isEmpty()) {
            TypeTime(panel, false, r.from);
            TypeTime(panel, true, r.to);
        }
        if (!r.typed.empty()) {
            panel->Item<QLineEdit>(1058)->setText(Q(dir / r.typed));
        }
        Click(panel, r.button);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QVERIFY2(boxes.boxes.empty(), qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
        QCOMPARE(Status(panel), QStringLiteral("100 %"));
        QCOMPARE(Bar(panel), 100);
        const fs::path out = dir / r.output;
        QCOMPARE(clipwerk::gui::ControlText(panel->GetDlgItem(1058)), Q(out));
        QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(out)), QString());
        r.check(dir, out);
        // Nothing else was left beside the output: no temporary file of the save.
        std::set<std::string> expected = NamesOf(r.inputs);
        expected.insert(r.output);
        std::set<std::string> found = Entries(dir);
        found.erase("ref" + out.extension().string());
        QVERIFY(found == expected);
        QVERIFY(panel->Item<QAbstractButton>(r.button)->isEnabled());
        QVERIFY(!panel->Item<QAbstractButton>(1064)->isEnabled());
    }

    // Parts that cannot be joined: the box names the code, the part and how it differs, and
    // the folder holds nothing but the inputs.
    void AMismatchedJoinShowsTheBoxAndWritesNothing_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("differs");
        QTest::newRow("AVI link") << 2 << "avi/mpeg4_mp3.avi" << "avi/join_small.avi"
                                  << QString::fromWCharArray(L"picture 32\u00D724, the first file 160\u00D7120");
        QTest::newRow("WAV link") << 4 << "wav/pcm16.wav" << "wav/join_pcm16_stereo.wav"
                                  << "2 channels, the first file 1";
    }
    void AMismatchedJoinShowsTheBoxAndWritesNothing()
    {
        QFETCH(int, panel);
        QFETCH(QString, first);
        QFETCH(QString, other);
        QFETCH(QString, differs);
        const fs::path dir = Scratch("e2e_join_mismatch_" + std::to_string(panel));
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(panel);
        // Names built piecewise, which GCC 12 does not misreport.
        std::string nameA = "a";
        nameA += fs::path(first.toStdString()).extension().string();
        std::string nameB = "b";
        nameB += fs::path(other.toStdString()).extension().string();
        const fs::path a = Copy(first.toStdString(), dir, nameA);
        const fs::path b = Copy(other.toStdString(), dir, nameB);
        w.Drop({a, b});
        Click(p, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(p), 20000);
        QCOMPARE(boxes.boxes.size(), size_t{1});
        QVERIFY2(boxes.boxes[0].title.contains(QStringLiteral("1302")), qPrintable(boxes.boxes[0].title));
        QVERIFY2(boxes.boxes[0].text.contains(Q(b) + QStringLiteral(": ") + differs), qPrintable(boxes.boxes[0].text));
        QVERIFY(Entries(dir) == (std::set<std::string>{a.filename().string(), b.filename().string()}));
        QVERIFY(p->Item<QAbstractButton>(1063)->isEnabled());
    }

    // A GStreamer file whose video is stamped 1000 h after its sound: the extraction panel
    // warns that the stream is moved, and the output starts both streams together.
    void AFarStampedStreamIsMovedWithAWarningInThePanel()
    {
        const fs::path dir = Scratch("e2e_far_stream");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* p = w.Choose(9);
        w.Drop({Copy("wmv/gst_av.wmv", dir, "late.wmv")});
        Click(p, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(p), 20000);
        QCOMPARE(boxes.boxes.size(), size_t{1});
        QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("stream 1 is stamped 1000:00:00.000 after the others")),
                 qPrintable(boxes.boxes[0].text));
        QVERIFY(fs::exists(dir / "late_extr.wmv"));
    }

    // Choosing files with the "..." buttons works as dropping them, and the sound chooser
    // of the union takes the sound of an AVI file, which a drop would put in the video field.
    void ChosenFilesWorkAsDroppedOnes()
    {
        const fs::path dir = Scratch("e2e_chosen");
        CBoxCloser boxes;
        const fs::path film = Copy("avi/mpeg4_only.avi", dir, "film.avi");
        const fs::path voice = Copy("avi/mjpeg_pcm.avi", dir, "voice.avi");
        QStringList next;
        clipwerk::gui::SetFileChooserHandler([&](const clipwerk::gui::CFileChooserRequest&) { return next; });
        struct CRealChooserAfter {
            ~CRealChooserAfter() { clipwerk::gui::SetFileChooserHandler({}); }
        } restore;
        CWindow w;
        CBaseOpe* panel = w.Choose(1);
        next = {Q(film)};
        Click(panel, 1053);
        next = {Q(voice)};
        Click(panel, 1056);
        QCOMPARE(clipwerk::gui::ControlText(panel->GetDlgItem(1055)), Q(voice));
        Click(panel, 1063);
        QVERIFY(boxes.boxes.empty());
        const fs::path out = dir / "film_comb.avi";
        QCOMPARE(HashesOf(out, 'v'), HashesOf(film, 'v'));
        QCOMPARE(StreamBytes(out, 'a'), StreamBytes(voice, 'a'));
    }

    // The AVI extraction begins at the key frame at or before the start: the status line says
    // so as soon as the range is typed, and the run writes what it said.
    void AviExtractionSaysWhereItStartsBeforeTheRun()
    {
        const fs::path dir = Scratch("e2e_avi_key");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(3);
        w.Drop({Copy("avi/mpeg4_mp3.avi", dir, "clip.avi")});
        QCOMPARE(Fields(panel, false), QStringLiteral("0:0:0.000"));
        QVERIFY(Fields(panel, true) != QStringLiteral("0:0:0.000"));
        // The whole file: 61 frames at 15 a second, the sound a little longer.
        QCOMPARE(Status(panel), QStringLiteral("Cut 0:00:00.000 – 0:00:04.075 (starts at the key frame at 0:00:00.000)"));
        // 1.5 s lies in frame 22; the key frame before it is frame 16, at 1.067 s.
        TypeTime(panel, false, QStringLiteral("0:0:1.500"));
        TypeTime(panel, true, QStringLiteral("0:0:3.500"));
        QCOMPARE(Status(panel), QStringLiteral("Cut 0:00:01.067 – 0:00:03.553 (starts at the key frame at 0:00:01.067, "
                                               "before the asked 0:00:01.500)"));
        Click(panel, 1063);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(Fields(panel, false), QStringLiteral("0:0:1.500"));
        const auto packets = conformance::FilePackets(dir / "clip_extr.avi");
        QVERIFY(!packets.empty());
        std::vector<std::string> video;
        for (const auto& p : packets) {
            if (p.kind == 'v') {
                video.push_back(p.md5);
            }
        }
        std::vector<std::string> expected;
        for (const auto& p : conformance::FilePackets(dir / "clip.avi")) {
            if (p.kind == 'v' && p.pts >= 16 && p.pts <= 52) {
                expected.push_back(p.md5);
            }
        }
        QVERIFY(video == expected);
        // A start past the end says that nothing is there, before anything is written.
        TypeTime(panel, false, QStringLiteral("0:0:9.0"));
        QCOMPARE(Status(panel), QStringLiteral("The section holds no data."));
    }

    // The FLV extraction shows the input's span on a drop and where the cut lands as the
    // range is typed: after the last key frame it starts at that key frame.
    void FlvExtractionSaysWhereItStartsBeforeTheRun()
    {
        const fs::path dir = Scratch("e2e_flv_key");
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(12);
        w.Drop({Copy("flv/flv1_mp3.flv", dir, "clip.flv")});
        QCOMPARE(Fields(panel, true), QStringLiteral("0:0:3.030"));
        QCOMPARE(Status(panel), QStringLiteral("Cut 0:00:00.000 – 0:00:03.030 (starts at the key frame at 0:00:00.000)"));
        // Key frames every second, the last at 2.025 s.
        TypeTime(panel, false, QStringLiteral("0:0:2.900"));
        QCOMPARE(Status(panel), QStringLiteral("Cut 0:00:02.025 – 0:00:03.030 (starts at the key frame at 0:00:02.025, "
                                               "before the asked 0:00:02.900)"));
        Click(panel, 1063);
        QVERIFY(boxes.boxes.empty());
        const auto packets = conformance::FilePackets(dir / "clip_extr.flv");
        const auto firstVideo =
            std::find_if(packets.begin(), packets.end(), [](const auto& p) { return p.kind == 'v'; });
        QVERIFY(firstVideo != packets.end());
        QVERIFY(firstVideo->key);
        TypeTime(panel, false, QStringLiteral("0:0:9.0"));
        QCOMPARE(Status(panel), QStringLiteral("The section holds no data."));
    }
};

QTEST_MAIN(PanelRunTest)
#include "PanelRunTest.moc"
