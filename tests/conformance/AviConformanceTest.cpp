// clipwerk-cli's AVI and WAV commands on ffmpeg-made files, judged by ffprobe and ffmpeg.

#include "Oracle.h"

#include <climits>
#include <cmath>
#include <set>
#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string A(const std::string& name) { return Fixture("avi/" + name).string(); }
std::string W(const std::string& name) { return Fixture("wav/" + name).string(); }

bool IsPcm(const fs::path& file)
{
    return testsupport::ProbeValue(file, "stream=codec_name", "a:0").rfind("pcm_", 0) == 0;
}

// nBlockAlign of the sound: from the "fmt " chunk of a WAV file, from the sample format of
// PCM in an AVI file.
long long BlockAlign(const fs::path& file)
{
    const long long fmt = FindInFile(file, "fmt ");
    if (file.extension() == ".wav" && fmt >= 0) {
        const std::string bytes = ReadAll(file);
        return static_cast<unsigned char>(bytes[fmt + 20]) | (static_cast<unsigned char>(bytes[fmt + 21]) << 8);
    }
    return std::stoll(testsupport::ProbeValue(file, "stream=channels", "a:0")) *
           std::stoll(testsupport::ProbeValue(file, "stream=bits_per_sample", "a:0")) / 8;
}

// The video packets whose frame numbers lie in [first, last].
std::vector<std::string> VideoFrames(const fs::path& file, long long first, long long last)
{
    std::vector<std::string> kept;
    for (const auto& p : FilePackets(file)) {
        if (p.kind == 'v' && p.pts >= first && p.pts <= last) {
            kept.push_back(p.md5);
        }
    }
    return kept;
}

// The sound of samples [first, end) in the stream's own units: a byte range of PCM, or
// the chunks of a stream stored one frame per chunk. An AVI audio copy reads whole stored
// chunks, so it may run on to the end of the chunk that holds its last sample: up to
// chunkSlack more bytes are allowed, and they must be the ones that follow.
void ExpectAudioSamples(const fs::path& input, const fs::path& output, long long first, long long end,
                        long long chunkSlack = 0)
{
    if (IsPcm(input)) {
        const std::string bytes = StreamBytes(input, 'a');
        const long long align = BlockAlign(input);
        const long long from = std::min<long long>(first * align, static_cast<long long>(bytes.size()));
        const long long to = std::min<long long>(end * align, static_cast<long long>(bytes.size()));
        const std::string kept = StreamBytes(output, 'a');
        EXPECT_GE(static_cast<long long>(kept.size()), to - from);
        EXPECT_LT(static_cast<long long>(kept.size()), to - from + chunkSlack + 1);
        EXPECT_EQ(kept, bytes.substr(from, kept.size()));
    } else {
        std::vector<std::string> kept;
        for (const auto& p : FilePackets(input)) {
            if (p.kind == 'a' && p.pts >= first && p.pts < end) {
                kept.push_back(p.md5);
            }
        }
        EXPECT_EQ(HashesOf(output, 'a'), kept);
    }
}

// An AVI extraction from the key frame at or before frame start (the frame that holds the
// asked start) to frame end, and the sound from the first frame's time to the end of the
// last frame (to the sound's own end with toEnd). Frame numbers are the AVI's own, so that
// empty (dropped) frames count, as ffprobe's packet times do.
void ExpectAviSection(const std::string& input, long long start, long long end, const Paths& p, bool toEnd = false)
{
    std::set<long long> keys;
    for (const auto& packet : FilePackets(input)) {
        if (packet.kind == 'v' && packet.key) {
            keys.insert(packet.pts);
        }
    }
    while (start > 0 && keys.count(start) == 0) {
        --start;
    }
    EXPECT_EQ(HashesOf(p.out, 'v'), VideoFrames(input, start, end));
    long long largestChunk = 0;
    for (const auto& packet : FilePackets(input)) {
        largestChunk = std::max(largestChunk, packet.kind == 'a' ? packet.size : 0);
    }
    const double perFrame = TimeBase(input, 'v') / TimeBase(input, 'a');
    ExpectAudioSamples(input, p.out, static_cast<long long>(std::floor(start * perFrame)),
                       toEnd ? LLONG_MAX / 4 : static_cast<long long>(std::ceil((end + 1) * perFrame)),
                       largestChunk - 1);
}

const RunCase kAviCases[] = {
    {"SplitVideoKeepsEveryFrameAndNoSound", {"avi", "split-video", A("mpeg4_mp3.avi"), "-o", "OUT"}, "v.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("mpeg4_mp3.avi"), 'v'));
         EXPECT_EQ(StreamCount(p.out, 'a'), 0);
     }},
    {"SplitVideoForcesTheAviExtension", {"avi", "split-video", A("mjpeg_pcm.avi"), "-o", "OUT"}, "v.wav",
     [](const Paths& p) {
         EXPECT_FALSE(fs::exists(p.out));
         EXPECT_EQ(CleanOutputProblems(p.dir / "v.avi"), "");
         EXPECT_EQ(HashesOf(p.dir / "v.avi", 'v'), HashesOf(A("mjpeg_pcm.avi"), 'v'));
     }},
    {"SplitAudioOfPcm", {"avi", "split-audio", A("mjpeg_pcm.avi"), "-o", "OUT"}, "a.wav",
     [](const Paths& p) {
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("mjpeg_pcm.avi"), 'a'));
         EXPECT_EQ(StreamCount(p.out, 'v'), 0);
     }},
    {"SplitAudioOfMp3", {"avi", "split-audio", A("mpeg4_mp3.avi"), "-o", "OUT"}, "a.wav",
     [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("mpeg4_mp3.avi"), 'a')); }},
    // Of two sound streams the last one is the file's sound.
    {"SplitAudioTakesTheLastSoundStream", {"avi", "split-audio", A("raw_two_audio.avi"), "-o", "OUT"}, "a.wav",
     [](const Paths& p) {
         EXPECT_EQ(StreamCount(p.out, 'a'), 1);
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("raw_two_audio.avi"), 'a', 1));
     }},
    {"SplitVideoOfRawFramesWithPadding", {"avi", "split-video", A("raw_two_audio.avi"), "-o", "OUT"}, "v.avi",
     [](const Paths& p) { EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("raw_two_audio.avi"), 'v')); }},
    {"LinkTakesTheLastSoundStream", {"avi", "link", A("raw_two_audio.avi"), A("raw_two_audio.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         EXPECT_EQ(StreamCount(p.out, 'a'), 1);
         const std::string sound = StreamBytes(A("raw_two_audio.avi"), 'a', 1);
         EXPECT_EQ(StreamBytes(p.out, 'a'), sound + sound);
     }},
    {"UnionTakesVideoOfOneAndSoundOfTheOther", {"avi", "union", A("mpeg4_mp3.avi"), W("pcm16.wav"), "-o", "OUT"},
     "u.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("mpeg4_mp3.avi"), 'v'));
         EXPECT_EQ(StreamCount(p.out, 'a'), 1);
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("pcm16.wav"), 'a'));
     }},
    {"UnionWithTheSoundOfAnAviFile", {"avi", "union", A("mpeg4_only.avi"), A("mjpeg_pcm.avi"), "-o", "OUT"},
     "u.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("mpeg4_only.avi"), 'v'));
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("mjpeg_pcm.avi"), 'a'));
     }},
    // MP3 that a WAV file holds as a byte stream goes into the AVI file a frame per chunk,
    // timed frame by frame (1152 samples at 44.1 kHz): a byte rate cannot time VBR frames.
    {"UnionWithVbrMp3OfAWavFileTimesEveryFrame", {"avi", "union", A("mpeg4_only.avi"), W("union_mp3_vbr.wav"), "-o", "OUT"},
     "u.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("mpeg4_only.avi"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(W("union_mp3_vbr.wav"), 'a'));
         EXPECT_DOUBLE_EQ(TimeBase(p.out, 'a'), 1152.0 / 44100.0);
         EXPECT_EQ(testsupport::ProbeValue(p.out, "stream=nb_frames", "a:0"),
                   std::to_string(HashesOf(W("union_mp3_vbr.wav"), 'a').size()));
     }},
    {"UnionWithCbrMp3OfAWavFile", {"avi", "union", A("mpeg4_only.avi"), W("mp3.wav"), "-o", "OUT"}, "u.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(W("mp3.wav"), 'a'));
         EXPECT_DOUBLE_EQ(TimeBase(p.out, 'a'), 1152.0 / 44100.0);
     }},
    {"LinkAppendsFramesAndSound", {"avi", "link", A("mpeg4_mp3.avi"), A("mpeg4_mp3_b.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({HashesOf(A("mpeg4_mp3.avi"), 'v'), HashesOf(A("mpeg4_mp3_b.avi"), 'v')}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({HashesOf(A("mpeg4_mp3.avi"), 'a'), HashesOf(A("mpeg4_mp3_b.avi"), 'a')}));
     }},
    {"LinkOfOneFileCopiesIt", {"avi", "link", A("mjpeg_pcm.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("mjpeg_pcm.avi"), 'v'));
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("mjpeg_pcm.avi"), 'a'));
     }},
    {"LinkWithoutSoundInTheFirstFileHasNoSound", {"avi", "link", A("mpeg4_only.avi"), A("mpeg4_mp3.avi"), "-o", "OUT"},
     "l.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({HashesOf(A("mpeg4_only.avi"), 'v'), HashesOf(A("mpeg4_mp3.avi"), 'v')}));
         EXPECT_EQ(StreamCount(p.out, 'a'), 0);
     }},
    // 15 fps, key frames 0, 16, 31, 46: 1.067 s is frame 16 (16.005), and frames up to 29
    // start before 2.0 s.
    {"ExtractFromAKeyFrame",
     {"avi", "extract", A("mpeg4_mp3.avi"), "--from", "0:00:01.067", "--to", "0:00:02", "-o", "OUT"}, "e.avi",
     [](const Paths& p) { ExpectAviSection(A("mpeg4_mp3.avi"), 16, 29, p); }},
    // 1.5 s lies in frame 22; the section starts at the key frame before it, 16.
    {"ExtractStartsAtTheKeyFrameBefore",
     {"avi", "extract", A("mpeg4_mp3.avi"), "--from", "0:00:01.500", "--to", "0:00:03.500", "-o", "OUT"}, "e.avi",
     [](const Paths& p) { ExpectAviSection(A("mpeg4_mp3.avi"), 22, 52, p); }},
    // 29.97 fps, key frames every 45: 5 s lies in frame 149 (149.85), frames up to 299
    // (299.7) start before 10 s; the section starts at the key frame 135.
    {"ExtractAtNtscRateStartsAtTheKeyFrameBefore",
     {"avi", "extract", A("ntsc_gop45.avi"), "--from", "0:00:05.000", "--to", "0:00:10.000", "-o", "OUT"}, "e.avi",
     [](const Paths& p) {
         const auto kept = HashesOf(p.out, 'v');
         EXPECT_EQ(kept.size(), 165u);
         EXPECT_EQ(kept, VideoFrames(A("ntsc_gop45.avi"), 135, 299));
     }},
    {"ExtractOfPcmSound",
     {"avi", "extract", A("mjpeg_pcm.avi"), "--from", "0:00:00.500", "--to", "0:00:01", "-o", "OUT"}, "e.avi",
     [](const Paths& p) { ExpectAviSection(A("mjpeg_pcm.avi"), 5, 9, p); }},
    // The span of the whole file: every frame, and all of the sound.
    {"ExtractWithoutRangeKeepsEveryFrame", {"avi", "extract", A("mpeg4_mp3.avi"), "-o", "OUT"}, "e.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("mpeg4_mp3.avi"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(A("mpeg4_mp3.avi"), 'a'));
         ExpectAviSection(A("mpeg4_mp3.avi"), 0, 60, p, true);
     }},
    {"WavLinkAppendsTheSampleData", {"wav", "link", W("pcm16.wav"), W("pcm16_b.wav"), W("with_list.wav"), "-o", "OUT"},
     "l.wav",
     [](const Paths& p) {
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("pcm16.wav"), 'a') + StreamBytes(W("pcm16_b.wav"), 'a') +
                                                StreamBytes(W("with_list.wav"), 'a'));
     }},
    {"WavLinkTakesTheSoundOfAnAviFile", {"wav", "link", A("mjpeg_pcm.avi"), W("pcm16.wav"), "-o", "OUT"}, "l.wav",
     [](const Paths& p) {
         EXPECT_EQ(StreamCount(p.out, 'v'), 0);
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("mjpeg_pcm.avi"), 'a') + StreamBytes(W("pcm16.wav"), 'a'));
     }},
    {"WavLinkOfCompressedSound", {"wav", "link", W("ima_adpcm.wav"), W("ima_adpcm.wav"), "-o", "OUT"}, "l.wav",
     [](const Paths& p) {
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("ima_adpcm.wav"), 'a') + StreamBytes(W("ima_adpcm.wav"), 'a'));
     }},
    // 44,100 Hz, 4-byte blocks: 0.5 s to 0.75 s is samples 22,050 up to 33,075.
    {"WavExtractOfARange",
     {"wav", "extract", W("pcm16_stereo44.wav"), "--from", "0:00:00.500", "--to", "0:00:00.750", "-o", "OUT"}, "e.wav",
     [](const Paths& p) { ExpectAudioSamples(W("pcm16_stereo44.wav"), p.out, 22050, 33075); }},
    {"WavExtractWithoutRangeKeepsEverything", {"wav", "extract", W("pcm24.wav"), "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("pcm24.wav"), 'a')); }},
    {"WavExtractWithoutRangeKeepsTheLastImaBlock", {"wav", "extract", W("ima_adpcm.wav"), "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("ima_adpcm.wav"), 'a')); }},
    {"WavExtractWithoutRangeKeepsTheLastMsAdpcmBlock", {"wav", "extract", W("ms_adpcm.wav"), "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("ms_adpcm.wav"), 'a')); }},
    // sox's files: the length in whole milliseconds ends inside the last ADPCM block, and
    // 2 sample frames before the end of the PCM; the default end is the end of the file
    // itself.
    {"WavExtractWithoutRangeKeepsTheLastImaBlockOfSox", {"wav", "extract", W("sox_ima_adpcm.wav"), "-o", "OUT"},
     "e.wav", [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("sox_ima_adpcm.wav"), 'a')); }},
    {"WavExtractWithoutRangeKeepsTheLastMsAdpcmBlockOfSox", {"wav", "extract", W("sox_ms_adpcm.wav"), "-o", "OUT"},
     "e.wav", [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("sox_ms_adpcm.wav"), 'a')); }},
    {"WavExtractWithoutRangeKeepsTheLastPcmFramesOfSox", {"wav", "extract", W("sox_pcm16.wav"), "-o", "OUT"},
     "e.wav", [](const Paths& p) { EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(W("sox_pcm16.wav"), 'a')); }},
    {"WavExtractWithoutRangeOfAviSoundKeepsEveryChunk", {"wav", "extract", A("mpeg4_mp3.avi"), "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(A("mpeg4_mp3.avi"), 'a')); }},
    {"WavExtractOfCompressedSoundKeepsWholeBlocks",
     {"wav", "extract", W("ms_adpcm.wav"), "--from", "0:00:00.250", "-o", "OUT"}, "e.wav",
     [](const Paths& p) {
         const std::string all = StreamBytes(W("ms_adpcm.wav"), 'a');
         const std::string kept = StreamBytes(p.out, 'a');
         const long long align = BlockAlign(W("ms_adpcm.wav"));
         ASSERT_GT(kept.size(), 0u);
         EXPECT_EQ(kept.size() % static_cast<size_t>(align), 0u);
         EXPECT_EQ(all.substr(all.size() - kept.size()), kept);   // the tail, from a block boundary
     }},
};

class AviRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AviRun, OutputHoldsExactlyTheKeptSamples)
{
    ExpectRunSucceeds(GetParam(), "avi");
}

INSTANTIATE_TEST_SUITE_P(Avi, AviRun, ::testing::ValuesIn(kAviCases), [](const auto& info) { return info.param.name; });

std::string Out(const fs::path& d, const char* name) { return (d / name).string(); }

const ErrorCase kAviErrors[] = {
    {"MissingInput", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "split-video", Out(d, "none.avi"), "-o", Out(d, "out.avi")};
     }, 1002, "none.avi"},
    {"WrongFormat", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "link", Fixture("flv/flv1_mp3.flv").string(), "-o", Out(d, "out.avi")};
     }, 1002, "flv1_mp3.flv"},
    {"TruncatedHeaders", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "extract", TruncatedCopy(A("mpeg4_mp3.avi"), d, 200).string(), "-o",
                                         Out(d, "out.avi")};
     }, 1002},
    // The video stream's type garbled: the file has no video any more.
    {"GarbledStreamType", [](const fs::path& d) {
         const long long at = FindInFile(A("mpeg4_only.avi"), "vids");
         return std::vector<std::string>{"avi", "split-video", PatchedCopy(A("mpeg4_only.avi"), d, at, "xxxx").string(),
                                         "-o", Out(d, "out.avi")};
     }, 1006},
    // A sound stream whose format chunk is gone (renamed to JUNK): no format to copy.
    {"SoundStreamWithoutFormat", [](const fs::path& d) {
         const std::string b = ReadAll(A("mjpeg_pcm.avi"));
         const auto at = static_cast<long long>(b.find("strf", b.find("auds")));
         return std::vector<std::string>{"avi", "split-audio", PatchedCopy(A("mjpeg_pcm.avi"), d, at, "JUNK").string(),
                                         "-o", Out(d, "out.wav")};
     }, 1002},
    // A video format of 2 bytes, the rest of its 40 turned into a JUNK chunk.
    {"VideoFormatOfTwoBytes", [](const fs::path& d) {
         const auto at = FindInFile(A("mpeg4_only.avi"), "strf");
         const std::string patch = std::string("strf\x02\0\0\0", 8) + std::string(2, '\0') +
                                   std::string("JUNK\x1e\0\0\0", 8);
         return std::vector<std::string>{"avi", "split-video", PatchedCopy(A("mpeg4_only.avi"), d, at, patch).string(),
                                         "-o", Out(d, "out.avi")};
     }, 1002},
    {"SplitAudioWithoutSound", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "split-audio", A("mpeg4_only.avi"), "-o", Out(d, "out.wav")};
     }, 1201, "mpeg4_only.avi"},
    {"UnionWithASoundSourceWithoutSound", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "union", A("mpeg4_mp3.avi"), A("mpeg4_only.avi"), "-o", Out(d, "out.avi")};
     }, 1201, "mpeg4_only.avi"},
    {"UnionWithAVideoSourceWithoutVideo", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "union", W("pcm16.wav"), W("pcm16.wav"), "-o", Out(d, "out.avi")};
     }, 1006, "pcm16.wav"},
    {"LinkWithAMissingLaterFile", [](const fs::path& d) {
         return std::vector<std::string>{"avi", "link", A("mpeg4_mp3.avi"), Out(d, "none.avi"), "-o", Out(d, "out.avi")};
     }, 1002, "none.avi"},
    {"WavLinkWithAFileWithoutSound", [](const fs::path& d) {
         return std::vector<std::string>{"wav", "link", W("pcm16.wav"), A("mpeg4_only.avi"), "-o", Out(d, "out.wav")};
     }, 1201, "mpeg4_only.avi"},
    {"WavExtractOfAMissingFile", [](const fs::path& d) {
         return std::vector<std::string>{"wav", "extract", Out(d, "none.wav"), "-o", Out(d, "out.wav")};
     }, 1002, "none.wav"},
    {"WavExtractOfATruncatedFile", [](const fs::path& d) {
         return std::vector<std::string>{"wav", "extract", TruncatedCopy(W("pcm16.wav"), d, 30).string(), "-o",
                                         Out(d, "out.wav")};
     }, 1002},
};

class AviError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AviError, ReportsTheCodeAndLeavesNoOutput)
{
    ExpectRunFails(GetParam(), "avi");
}

INSTANTIATE_TEST_SUITE_P(Avi, AviError, ::testing::ValuesIn(kAviErrors), [](const auto& info) { return info.param.name; });

// ffmpeg stores VBR MP3 with nAvgBytesPerSec 0. The rate is worked out from the file (the
// AVI stream's time base, the WAV fact chunk), shown by info, and written into outputs.
TEST(VbrMp3WithoutByteRate, GetsItsRateFromTheFileAndWritesItIntoOutputs)
{
    const fs::path dir = testsupport::TempDir("conformance_vbr_mp3_rate");
    const auto info = RunCli({"info", W("join_mp3_vbr.wav")});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("duration: 0.525 s"), std::string::npos) << info.out;   // ffprobe: 0.525057
    // Without its fact chunk (renamed JUNK) the frames tell: 21 of 1152 samples, 0.549 s.
    const auto noFact = RunCli({"info", PatchedCopy(W("join_mp3_vbr.wav"), dir, FindInFile(W("join_mp3_vbr.wav"), "fact"),
                                                    "JUNK").string()});
    EXPECT_NE(noFact.out.find("duration: 0.549 s"), std::string::npos) << noFact.out;

    const fs::path split = dir / "split.wav";
    ASSERT_EQ(RunCli({"avi", "split-audio", A("join_mp3_vbr.avi"), "-o", split.string(), "-q"}).exitCode, 0);
    const double seconds = std::stod(testsupport::ProbeValue(split, "stream=duration", "a:0"));
    const std::string bytes = ReadAll(split);
    const size_t fmt = bytes.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + fmt + 16);
    const double stored = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
    EXPECT_NEAR(stored, static_cast<double>(StreamBytes(split, 'a').size()) / seconds, stored * 0.02);

    // Our own extraction reads the written file whole.
    const fs::path extracted = dir / "extracted.wav";
    ASSERT_EQ(RunCli({"wav", "extract", split.string(), "-o", extracted.string(), "-q"}).exitCode, 0);
    EXPECT_EQ(HashesOf(extracted, 'a'), HashesOf(split, 'a'));
}

} // namespace
