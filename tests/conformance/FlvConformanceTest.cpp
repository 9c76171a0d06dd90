// clipwerk-cli's FLV commands on ffmpeg-made files, judged by ffprobe and ffmpeg.

#include "Oracle.h"

#include <functional>
#include <fstream>
#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

struct Kept {
    std::vector<std::string> video;
    std::vector<std::string> audio;
};

// The tags an extraction keeps: from the key frame at or before the start (and the audio tag
// that holds the start) to the last tags at or before the end, with everything between them
// in file order. Returns false where the file offers no such start.
bool FlvSection(const std::vector<FilePacket>& packets, long long start, long long end, Kept& kept)
{
    auto startOf = [&](char kind, bool keyOnly) -> long long {
        long long previous = -1;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            if (p.kind != kind || (keyOnly && !p.key)) {
                continue;
            }
            if (p.pts == start) {
                return static_cast<long long>(i);
            }
            if (p.pts > start) {
                return previous >= 0 ? previous : static_cast<long long>(i);
            }
            previous = static_cast<long long>(i);
        }
        return -1;
    };
    auto endOf = [&](char kind) -> long long {
        long long previous = -1;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            if (p.kind != kind) {
                continue;
            }
            if (p.pts == end) {
                return static_cast<long long>(i);
            }
            if (p.pts > end) {
                return previous >= 0 ? previous : static_cast<long long>(i);
            }
            previous = static_cast<long long>(i);
        }
        return previous;
    };
    const long long videoStart = startOf('v', true);
    // A key frame before the requested start moves the start back to it for the sound.
    if (videoStart >= 0) {
        start = std::min(start, packets[static_cast<size_t>(videoStart)].pts);
    }
    const long long audioStart = startOf('a', false);
    const bool hasVideo = !Hashes(packets, 'v').empty();
    const bool hasAudio = !Hashes(packets, 'a').empty();
    if ((hasVideo && videoStart < 0) || (hasAudio && audioStart < 0)) {
        return false;
    }
    long long first = hasVideo ? videoStart : audioStart;
    long long last = hasVideo ? endOf('v') : endOf('a');
    if (hasVideo && hasAudio) {
        first = std::min(videoStart, audioStart);
        last = std::max(endOf('v'), endOf('a'));
    }
    for (long long i = first; i <= last; ++i) {
        const auto& p = packets[static_cast<size_t>(i)];
        (p.kind == 'v' ? kept.video : kept.audio).push_back(p.md5);
    }
    return true;
}

std::string F(const std::string& name) { return Fixture("flv/" + name).string(); }

void ExpectSection(const std::string& input, long long startMs, long long endMs, const Paths& p)
{
    Kept kept;
    ASSERT_TRUE(FlvSection(FilePackets(input), startMs, endMs, kept));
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
    {"SplitVideoForcesTheAviExtension", {"flv", "split-video", F("video_only.flv"), "-o", "OUT"}, "v.wav",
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
    {"SplitAudioOfAacIsAnAdtsFile", {"flv", "split-audio", F("h264_aac.flv"), "-o", "OUT"}, "a.mp3",
     [](const Paths& p) {
         EXPECT_FALSE(fs::exists(p.out));
         const fs::path aac = p.dir / "a.aac";
         EXPECT_EQ(CleanOutputProblems(aac), "");
         EXPECT_EQ(testsupport::ProbeValue(aac, "stream=codec_name", "a:0"), "aac");
     }},
    {"SplitAudioOfG711IsAWavFile", {"flv", "split-audio", F("flv1_mulaw.flv"), "-o", "OUT"}, "a.mp3",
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
    {"LinkOfDifferentSoundFormats", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "link", F("flv1_mp3.flv"), F("flv1_pcm.flv"), "-o", (d / "out.flv").string()};
     }, 9021},
    {"ExtractStartAfterEnd", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", F("flv1_mp3.flv"), "--from", "0:00:02", "--to", "0:00:01",
                                         "-o", (d / "out.flv").string()};
     }, 9022},
    {"ExtractStartAfterTheLastKeyFrame", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "extract", F("flv1_mp3.flv"), "--from", "0:00:02.900", "-o",
                                         (d / "out.flv").string()};
     }, 9023},
    {"LinkOfDifferentH264Configurations", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "link", F("h264_aac.flv"), F("gst_flvmux.flv"), "-o", (d / "out.flv").string()};
     }, 9021},
    {"SplitAudioOfAdpcm", [](const fs::path& d) {
         return std::vector<std::string>{"flv", "split-audio", F("flv1_adpcm.flv"), "-o", (d / "out.mp3").string()};
     }, 9025},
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

// Under the numbered error, the library's own lines say what exactly failed.
TEST(FlvErrorDetail, TheLibraryLinesFollowTheNumberedError)
{
    const struct {
        std::vector<std::string> args;
        const char* caption;
        const char* detail;
    } cases[] = {
        {{"flv", "split-audio", F("flv1_adpcm.flv")}, "エラーNo.9025", "音声フォーマット ADPCM (1) は音声ファイルに出力できません。"},
        {{"flv", "link", F("h264_aac.flv"), F("gst_flvmux.flv")}, "エラーNo.9021",
         "FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n"
         "映像のシーケンスヘッダ(AVCDecoderConfigurationRecord)が異なります。"},
    };
    const fs::path dir = testsupport::TempDir("conformance_flv_detail");
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"-o", (dir / "out").string(), "--quiet"});
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 1);
        const auto caption = r.err.find(c.caption);
        const auto detail = r.err.find(c.detail);
        ASSERT_NE(caption, std::string::npos) << r.err;
        ASSERT_NE(detail, std::string::npos) << r.err;
        EXPECT_LT(caption, detail) << r.err;
    }
}
