// clipwerk-cli's FLV commands on ffmpeg-made files, judged by ffprobe and ffmpeg.

#include "Oracle.h"
#include "tests/support/CutOracle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

struct Kept {
    std::vector<std::string> video;
    std::vector<std::string> audio;
};

// The packets an extraction keeps (tests/support/CutOracle.h), from ffprobe's view of the
// input. FLV's time base is the millisecond.
Kept FlvSection(const std::vector<FilePacket>& packets, long long start, long long end)
{
    std::vector<testsupport::CutPacket> cut;
    for (const auto& p : packets) {
        cut.push_back({p.kind, p.pts, p.key});
    }
    Kept kept;
    for (size_t i : testsupport::KeptByCut(cut, start, end)) {
        (packets[i].kind == 'v' ? kept.video : kept.audio).push_back(packets[i].md5);
    }
    return kept;
}

std::string F(const std::string& name) { return Fixture("flv/" + name).string(); }

void ExpectSection(const std::string& input, long long startMs, long long endMs, const Paths& p)
{
    const Kept kept = FlvSection(FilePackets(input), startMs, endMs);
    ASSERT_FALSE(kept.video.empty() && kept.audio.empty());
    const auto out = FilePackets(p.out);
    EXPECT_EQ(Hashes(out, 'v'), kept.video);
    EXPECT_EQ(Hashes(out, 'a'), kept.audio);
    EXPECT_LT(kept.video.size() + kept.audio.size(), FilePackets(input).size() + 1);
}

const RunCase kRunCases[] = {
    {"SplitVideoKeepsEveryFrame", {"flv", "split-video", F("flv1_mp3.flv"), "-o", "OUT"}, "v.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(F("flv1_mp3.flv"), 'v'));
         EXPECT_EQ(StreamCount(p.out, 'a'), 0);
     }},
    {"SplitVideoGivesANameWithoutExtensionTheAviOne", {"flv", "split-video", F("video_only.flv"), "-o", "OUT"}, "v",
     [](const Paths& p) {
         EXPECT_FALSE(fs::exists(p.out));
         const fs::path avi = p.dir / "v.avi";
         EXPECT_EQ(CleanOutputProblems(avi), "");
         EXPECT_EQ(HashesOf(avi, 'v'), HashesOf(F("video_only.flv"), 'v'));
     }},
    {"SplitAudioIsTheMp3Payloads", {"flv", "split-audio", F("flv1_mp3.flv"), "-o", "OUT"}, "a.mp3",
     [](const Paths& p) {
         EXPECT_EQ(ReadAll(p.out), StreamBytes(F("flv1_mp3.flv"), 'a'));
         EXPECT_EQ(HashesOf(p.out, 'v').size(), 0u);
     }},
    {"SplitAudioOfASoundOnlyFile", {"flv", "split-audio", F("audio_only.flv"), "-o", "OUT"}, "a.mp3",
     [](const Paths& p) {
         EXPECT_EQ(ReadAll(p.out), StreamBytes(F("audio_only.flv"), 'a'));
     }},
    {"LinkAppendsEveryTagInOrder",
     {"flv", "link", F("flv1_mp3.flv"), F("flv1_mp3_b.flv"), F("flv1_mp3.flv"), "-o", "OUT"}, "l.flv",
     [](const Paths& p) {
         const auto a = FilePackets(F("flv1_mp3.flv"));
         const auto b = FilePackets(F("flv1_mp3_b.flv"));
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({Hashes(a, 'v'), Hashes(b, 'v'), Hashes(a, 'v')}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({Hashes(a, 'a'), Hashes(b, 'a'), Hashes(a, 'a')}));
     }},
    {"LinkOfPcmSound", {"flv", "link", F("flv1_pcm.flv"), F("flv1_pcm.flv"), "-o", "OUT"}, "l.flv",
     [](const Paths& p) {
         const auto a = FilePackets(F("flv1_pcm.flv"));
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({Hashes(a, 'v'), Hashes(a, 'v')}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({Hashes(a, 'a'), Hashes(a, 'a')}));
     }},
    {"LinkOfSoundOnlyFiles", {"flv", "link", F("audio_only.flv"), F("audio_only.flv"), "-o", "OUT"}, "l.flv",
     [](const Paths& p) {
         const auto a = FilePackets(F("audio_only.flv"));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({Hashes(a, 'a'), Hashes(a, 'a')}));
         EXPECT_EQ(StreamCount(p.out, 'v'), 0);
     }},
    {"ExtractOfAdpcmSound",
     {"flv", "extract", F("flv1_adpcm.flv"), "--from", "0:00:00.900", "--to", "0:00:01.900", "-o", "OUT"}, "e.flv",
     [](const Paths& p) { ExpectSection(F("flv1_adpcm.flv"), 900, 1900, p); }},
    {"ExtractOfASoundOnlyFile",
     {"flv", "extract", F("audio_only.flv"), "--from", "0:00:00.500", "--to", "0:00:01.000", "-o", "OUT"}, "e.flv",
     [](const Paths& p) { ExpectSection(F("audio_only.flv"), 500, 1000, p); }},
    {"ExtractWithoutRangeKeepsTheWholeFile", {"flv", "extract", F("flv1_mp3.flv"), "-o", "OUT"}, "e.flv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(F("flv1_mp3.flv"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(F("flv1_mp3.flv"), 'a'));
     }},
    {"ExtractFromAKeyFrame",
     {"flv", "extract", F("flv1_mp3.flv"), "--from", "0:00:01.000", "--to", "0:00:02.000", "-o", "OUT"}, "e.flv",
     [](const Paths& p) { ExpectSection(F("flv1_mp3.flv"), 1000, 2000, p); }},
    {"ExtractWidensToThePreviousKeyFrame",
     {"flv", "extract", F("flv1_mp3.flv"), "--from", "0:00:01.5", "--to", "0:00:02.250", "-o", "OUT"}, "e.flv",
     [](const Paths& p) {
         ExpectSection(F("flv1_mp3.flv"), 1500, 2250, p);
         // The last key frame before 1.5 s leads the section.
         std::string lastKey;
         for (const auto& packet : FilePackets(F("flv1_mp3.flv"))) {
             if (packet.kind == 'v' && packet.key && packet.pts <= 1500) {
                 lastKey = packet.md5;
             }
         }
         const auto video = HashesOf(p.out, 'v');
         ASSERT_FALSE(video.empty());
         EXPECT_EQ(video.front(), lastKey);
     }},
    // Sound other than MP3 goes into a file of its own kind, named for it.
    {"SplitAudioOfAacIsAnAdtsFile", {"flv", "split-audio", F("h264_aac.flv"), "-o", "OUT"}, "a.aac",
     [](const Paths& p) {
         EXPECT_EQ(testsupport::ProbeValue(p.out, "stream=codec_name", "a:0"), "aac");
     }},
    {"SplitAudioOfG711IsAWavFile", {"flv", "split-audio", F("flv1_mulaw.flv"), "-o", "OUT"}, "a",
     [](const Paths& p) {
         const fs::path wav = p.dir / "a.wav";
         EXPECT_EQ(CleanOutputProblems(wav), "");
         EXPECT_EQ(testsupport::ProbeValue(wav, "stream=codec_name", "a:0"), "pcm_mulaw");
     }},
    {"SplitVideoOfH264", {"flv", "split-video", F("h264_bframes.flv"), "-o", "OUT"}, "v.avi",
     [](const Paths& p) {
         EXPECT_EQ(CleanOutputProblems(p.out), "");
         EXPECT_EQ(HashesOf(p.out, 'v').size(), HashesOf(F("h264_bframes.flv"), 'v').size());
     }},
    {"LinkOfGStreamerFiles", {"flv", "link", F("gst_flvmux.flv"), F("gst_flvmux.flv"), "-o", "OUT"}, "l.flv",
     [](const Paths& p) {
         const auto a = FilePackets(F("gst_flvmux.flv"));
         EXPECT_EQ(CleanOutputProblems(p.out), "");
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({Hashes(a, 'v'), Hashes(a, 'v')}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({Hashes(a, 'a'), Hashes(a, 'a')}));
     }},
    {"ExtractOfH264FromItsSecondKeyFrame",
     {"flv", "extract", F("h264_aac.flv"), "--from", "0:00:01.000", "-o", "OUT"}, "e.flv",
     [](const Paths& p) {
         EXPECT_EQ(CleanOutputProblems(p.out), "");
         ExpectSection(F("h264_aac.flv"), 1000, 1000000, p);
     }},
    // Harmless differences join: AAC configurations of other bytes but the same meaning, and
    // clips whose estimated frame rates differ.
    {"LinkOfAacFromTwoEncoders", {"flv", "link", F("aac_ffmpeg.flv"), F("aac_voaacenc.flv"), "-o", "OUT"}, "l.flv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({HashesOf(F("aac_ffmpeg.flv"), 'a'), HashesOf(F("aac_voaacenc.flv"), 'a')}));
     }},
    {"ExtractOfAVideoOnlyFile",
     {"flv", "extract", F("video_only.flv"), "--from", "0:00:00.700", "--to", "0:00:01.200", "-o", "OUT"}, "e.flv",
     [](const Paths& p) { ExpectSection(F("video_only.flv"), 700, 1200, p); }},
};

class FlvRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(FlvRun, OutputHoldsExactlyTheKeptPackets)
{
    ExpectRunSucceeds(GetParam(), "flv");
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return info.param.name; });

const ErrorCase kErrorCases[] = {
    {"MissingInput", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-video", (d / "none.flv").string(), "-o", (d / "out.avi").string()};
     }, 9001},
    // A WAV file is told by its signature, before its bytes 5 to 8 are taken for a data offset.
    {"WrongFormat", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", Fixture("wav/pcm16.wav").string(), "-o", (d / "out.flv").string()};
     }, 9011},
    // Cut inside the first tag's body: the next PreviousTagSize cannot be read.
    {"Truncated", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-audio", TruncatedCopy(F("flv1_mp3.flv"), d, 34).string(), "-o",
                                         (d / "out.mp3").string()};
     }, 9005},
    // A header that announces neither sound nor video.
    {"GarbledFlags", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-video", PatchedCopy(F("flv1_mp3.flv"), d, 4, std::string(1, '\0')).string(),
                                         "-o", (d / "out.avi").string()};
     }, 9012},
    // Parts that differ in what a decoder needs are refused before anything is written.
    {"LinkOfDifferentSoundFormats", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "link", F("flv1_mp3.flv"), F("flv1_pcm.flv"), "-o", (d / "out.flv").string()};
     }, 1302},
    {"LinkOfFlv1AndH264", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "link", F("flv1_aac.flv"), F("h264_aac.flv"), "-o", (d / "out.flv").string()};
     }, 1302},
    {"LinkOfDifferentPictureSizes", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "link", F("h264_aac.flv"), F("h264_aac_96x64.flv"), "-o",
                                         (d / "out.flv").string()};
     }, 1302},
    // A section that holds nothing is refused before anything is written, also by a plan.
    {"ExtractStartAfterEnd", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", F("flv1_mp3.flv"), "--from", "0:00:02", "--to", "0:00:01",
                                         "-o", (d / "out.flv").string()};
     }, 1301},
    {"ExtractStartPastTheEnd", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", F("flv1_mp3.flv"), "--from", "0:00:04", "-o",
                                         (d / "out.flv").string()};
     }, 1301},
    {"ExtractOfSoundOnlyPastTheEnd", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", F("audio_only.flv"), "--from", "0:00:02.100", "--to",
                                         "0:00:03", "-o", (d / "out.flv").string()};
     }, 1301},
    {"PlanOfAStartPastTheEnd", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", F("h264_aac.flv"), "--from", "0:01:00", "--plan", "-o",
                                         (d / "out.flv").string()};
     }, 1301},
    {"LinkOfDifferentH264Configurations", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "link", F("h264_aac.flv"), F("gst_flvmux.flv"), "-o", (d / "out.flv").string()};
     }, 1302},
    {"SplitAudioOfAdpcm", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-audio", F("flv1_adpcm.flv"), "-o", (d / "out.mp3").string()};
     }, 9025},
    // An output named for another format is refused, never written under another name.
    {"SplitAudioOfAacToAWavName", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-audio", F("h264_aac.flv"), "-o", (d / "out.wav").string()};
     }, 9027},
    {"SplitAudioOfMp3ToAnAacName", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-audio", F("flv1_mp3.flv"), "-o", (d / "out.aac").string()};
     }, 9027},
    {"SplitVideoToAWavName", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-video", F("flv1_mp3.flv"), "-o", (d / "out.wav").string()};
     }, 9027},
    {"ScreenVideoToAvi", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-video", F("screen.flv"), "-o", (d / "out.avi").string()};
     }, 9025},
};

class FlvError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FlvError, ReportsTheCodeAndLeavesNoOutput)
{
    ExpectRunFails(GetParam(), "flv");
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return info.param.name; });

} // namespace

// Under the numbered error, the library's own lines say what exactly failed, in the
// interface's language; a file that ends early says so.
TEST(FlvErrorDetail, TheLibraryLinesFollowTheNumberedError)
{
    const fs::path dir = testsupport::TempDir("conformance_flv_detail");
    // Cut inside the PreviousTagSize after the first tag: the read of it comes up short.
    const std::string bytes = ReadAll(F("flv1_mp3.flv"));
    const long long firstTag = 13 + 11 + ((static_cast<unsigned char>(bytes[14]) << 16) |
                                          (static_cast<unsigned char>(bytes[15]) << 8) | static_cast<unsigned char>(bytes[16]));
    const std::string truncated = TruncatedCopy(F("flv1_mp3.flv"), dir, firstTag + 2).string();
    const struct {
        const char* locale;
        std::vector<std::string> args;
        const char* caption;
        const char* detail;
    } cases[] = {
        {"ja_JP.UTF-8", {"flv", "split-audio", F("flv1_adpcm.flv")}, "エラーNo.9025",
         "音声フォーマット ADPCM (1) は音声ファイルに出力できません。"},
        {"C.UTF-8", {"flv", "split-audio", F("flv1_adpcm.flv")}, "No.9025",
         "The sound format ADPCM (1) cannot be written to a sound file."},
        // A refused join names the file that does not fit, then the difference.
        {"ja_JP.UTF-8", {"flv", "link", F("h264_aac.flv"), F("gst_flvmux.flv")}, "エラーNo.1302",
         "gst_flvmux.flv: FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n"
         "映像のシーケンスヘッダ(AVCDecoderConfigurationRecord)が異なります。"},
        {"C.UTF-8", {"flv", "link", F("h264_aac.flv"), F("gst_flvmux.flv")}, "No.1302",
         "gst_flvmux.flv: The FLV files differ in format and cannot be joined.\nDetails:\n"
         "The video sequence headers (AVCDecoderConfigurationRecord) differ in picture size or sample format."},
        {"ja_JP.UTF-8", {"flv", "extract", truncated}, "エラーNo.9005", "(ファイルが途中で終わっています。)"},
        {"C.UTF-8", {"flv", "extract", truncated}, "No.9005", "(the file ended early)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"env", std::string("LC_ALL=") + c.locale, CLIPWERK_CLI};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", (dir / "out").string(), "--quiet"});
        const auto r = testsupport::Run(args);
        EXPECT_EQ(r.exitCode, 1);
        const auto caption = r.err.find(c.caption);
        const auto detail = r.err.find(c.detail);
        ASSERT_NE(caption, std::string::npos) << r.err;
        ASSERT_NE(detail, std::string::npos) << r.err;
        EXPECT_LT(caption, detail) << r.err;
        EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
    }
}

// ---- Cuts of files from every writer -------------------------------------------------

namespace {

// What `--plan` printed: its "name value" lines.
std::map<std::string, long long> PlanValues(const std::string& out)
{
    std::map<std::string, long long> values;
    std::istringstream lines(out);
    std::string name;
    long long value = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        if (words >> name >> value && words.eof()) {
            values[name] = value;
        }
    }
    return values;
}

std::string Clock(long long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "0:%02lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

class FlvCut : public ::testing::TestWithParam<const char*> {};

} // namespace

// ffmpeg (Sorenson H.263, H.264/AAC), GStreamer, a single key frame, and the hand layouts:
// a section between key frames, from a key frame, after the last key frame and at an
// instant. The output decodes from a key frame, holds every packet of the section (counted
// on ffprobe's view of the input), its sound starts within one sound packet of its picture,
// and --plan told exactly what the run wrote.
TEST_P(FlvCut, KeepsTheSectionFromTheKeyFrameBeforeIt)
{
    const std::string input = F(GetParam());
    const auto in = FilePackets(input);
    std::vector<long long> keys;
    long long lastVideo = 0;
    std::vector<long long> audioTimes;
    for (const auto& p : in) {
        if (p.kind == 'v') {
            lastVideo = p.pts;
            if (p.key) {
                keys.push_back(p.pts);
            }
        } else {
            audioTimes.push_back(p.pts);
        }
    }
    ASSERT_FALSE(keys.empty());
    const long long soundStep = audioTimes.size() > 1 ? audioTimes[1] - audioTimes[0] : 0;
    const long long afterLastKey = keys.back() + (lastVideo - keys.back()) / 2 + 1;
    const struct {
        const char* name;
        long long from;
        long long to; // < 0: no --to
    } ranges[] = {
        {"between_keys", 500, 1300},
        {"from_a_key", keys.size() > 1 ? keys[1] : 0, -1},
        {"after_last_key", afterLastKey, -1},
        {"instant", 1200, 1200},
    };
    const fs::path dir = testsupport::TempDir(std::string("conformance_flv_cut_") + GetParam());
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.name);
        const fs::path out = dir / (std::string(r.name) + ".flv");
        std::vector<std::string> args{"flv", "extract", input, "--from", Clock(r.from), "-o", out.string(), "--quiet"};
        if (r.to >= 0) {
            args.insert(args.end(), {"--to", Clock(r.to)});
        }
        auto planArgs = args;
        planArgs.push_back("--plan");
        const auto plan = RunCli(planArgs);
        ASSERT_EQ(plan.exitCode, 0) << plan.err;
        EXPECT_FALSE(fs::exists(out));
        const auto run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(CleanOutputProblems(out), "");

        const Kept kept = FlvSection(in, r.from, r.to < 0 ? 1000000 : r.to);
        const auto written = FilePackets(out);
        EXPECT_EQ(Hashes(written, 'v'), kept.video);
        EXPECT_EQ(Hashes(written, 'a'), kept.audio);
        const auto firstVideo = std::find_if(written.begin(), written.end(), [](const auto& p) { return p.kind == 'v'; });
        const auto firstAudio = std::find_if(written.begin(), written.end(), [](const auto& p) { return p.kind == 'a'; });
        ASSERT_NE(firstVideo, written.end());
        EXPECT_TRUE(firstVideo->key);
        if (firstAudio != written.end()) {
            EXPECT_LE(std::llabs(firstAudio->pts - firstVideo->pts), soundStep);
        }

        const auto values = PlanValues(plan.out);
        EXPECT_EQ(values.at("video"), static_cast<long long>(kept.video.size()));
        EXPECT_EQ(values.count("audio") ? values.at("audio") : 0, static_cast<long long>(kept.audio.size()));
        EXPECT_EQ(values.at("bytes"), static_cast<long long>(fs::file_size(out)));
        // The plan's start is the key frame the output starts with, in the input's timeline,
        // or what comes first in a range that starts before the first picture.
        const auto key = std::find_if(in.begin(), in.end(), [&](const auto& p) { return p.md5 == kept.video.front(); });
        ASSERT_NE(key, in.end());
        if (key->pts <= r.from) {
            EXPECT_EQ(values.at("start-ms"), key->pts);
        } else {
            EXPECT_GE(values.at("start-ms"), r.from);
            EXPECT_LE(values.at("start-ms"), key->pts);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvCut,
                         ::testing::Values("flv1_mp3.flv", "h264_aac.flv", "gst_flvmux.flv", "flv1_one_key.flv",
                                           "flv1_mp3_empty_tags.flv", "flv1_mp3_flags_audio.flv",
                                           "video_only_flags_av.flv"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// ---- Joins that stay in sync ---------------------------------------------------------

// Two clips of one GStreamer pipeline with B-frames: the same sequence header, frame rates
// estimated from the timestamps that differ (their first frames share decoding time 0, so
// the output has that too and is judged by its decode instead).
TEST(FlvJoin, ClipsWithOtherFrameRateEstimatesJoin)
{
    const fs::path dir = testsupport::TempDir("conformance_flv_join_bframes");
    const fs::path out = dir / "l.flv";
    const auto r = RunCli({"flv", "link", F("gst_flvmux_bframes.flv"), F("gst_flvmux_bframes_b.flv"), "-o", out.string(),
                           "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(HashesOf(out, 'v'),
              Concat({HashesOf(F("gst_flvmux_bframes.flv"), 'v'), HashesOf(F("gst_flvmux_bframes_b.flv"), 'v')}));
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
}

// Each part keeps its own offset between sound and picture (within one sound packet), the
// time only runs forward, and a part with a clock that steps back does not throw the next
// one far ahead (the 32-bit time of the step would wrap to 49 days).
TEST(FlvJoin, EveryPartKeepsItsSyncAndTheTimeRunsOn)
{
    const std::vector<std::vector<std::string>> joins = {
        {"flv1_mp3.flv", "flv1_mp3_backward.flv", "flv1_mp3_b.flv", "flv1_mp3.flv"},
        {"h264_aac.flv", "h264_aac_late_video.flv", "h264_aac.flv"},
    };
    const fs::path dir = testsupport::TempDir("conformance_flv_join_sync");
    for (const auto& parts : joins) {
        SCOPED_TRACE(parts.front());
        std::vector<std::string> args{"flv", "link"};
        for (const auto& part : parts) {
            args.push_back(F(part));
        }
        const fs::path out = dir / ("joined_" + parts.front());
        args.insert(args.end(), {"-o", out.string(), "--quiet"});
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(out), "");
        const auto written = FilePackets(out);
        size_t at[2] = {0, 0}; // packets of each kind consumed so far: video, audio
        long long partEnd = 0;
        for (const auto& part : parts) {
            SCOPED_TRACE(part);
            const auto in = FilePackets(F(part));
            long long first[2][2] = {{-1, -1}, {-1, -1}}; // [input, output][video, audio]
            long long soundStep = 0;
            size_t n[2] = {0, 0};
            for (const auto& p : in) {
                const int k = p.kind == 'v' ? 0 : 1;
                if (first[0][k] < 0) {
                    first[0][k] = p.pts;
                } else if (k == 1 && soundStep == 0) {
                    soundStep = p.pts - first[0][1];
                }
                ++n[k];
            }
            std::vector<const FilePacket*> of[2];
            for (const auto& p : written) {
                of[p.kind == 'v' ? 0 : 1].push_back(&p);
            }
            for (int k : {0, 1}) {
                ASSERT_LE(at[k] + n[k], of[k].size());
                first[1][k] = of[k][at[k]]->pts;
                at[k] += n[k];
            }
            EXPECT_NEAR(first[1][0] - first[1][1], first[0][0] - first[0][1], soundStep);
            // The part starts after the last one ended, not later than one second after.
            const long long start = std::min(first[1][0], first[1][1]);
            EXPECT_GE(start, partEnd);
            EXPECT_LT(start, partEnd + 1000);
            partEnd = std::max(of[0][at[0] - 1]->pts, of[1][at[1] - 1]->pts);
        }
    }
}
