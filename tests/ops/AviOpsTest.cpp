#include "ops/AviExtract.h"
#include "ops/AviLink.h"
#include "ops/AviSplit.h"
#include "ops/AviTime.h"
#include "ops/AviUnion.h"
#include "FakeHost.h"
#include "avifile/MediaWriter.h"
#include "tests/support/MediaProbe.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace clipwerk;
using testsupport::Fixture;
namespace fs = std::filesystem;

namespace {
std::wstring W(const fs::path& p) { return p.wstring(); }

// Names in dir that a save could have left behind.
std::vector<std::string> Leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".clipwerk-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// Runs in dir as the current folder, as a fixed temporary name would be resolved there.
struct CurrentFolder {
    explicit CurrentFolder(const fs::path& dir) : saved(fs::current_path()) { fs::current_path(dir); }
    ~CurrentFolder() { fs::current_path(saved); }
    fs::path saved;
};
} // namespace

TEST(AviSplitOps, StopCompletesAShorterOutputAndLeavesNoTemporaryFile)
{
    const fs::path dir = testsupport::TempDir("aviops_split_stop");
    CFakeHost host;
    host.stopAfterProgress = 2;
    ops::CAviCutterOpe ope(host);
    const fs::path out = dir / "v.avi";
    EXPECT_EQ(ope.Run(W(Fixture("avi/mpeg4_mp3.avi")), W(out), true), 6006);
    EXPECT_TRUE(host.errors.empty());   // the stop set the idle flag: no popup
    EXPECT_EQ(host.finishes, 1);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_LT(testsupport::PacketHashesOfType(out, 'v').size(),
              testsupport::PacketHashesOfType(Fixture("avi/mpeg4_mp3.avi"), 'v').size());
    EXPECT_TRUE(Leftovers(dir).empty());
    for (double p : host.progress) {
        EXPECT_LE(p, 99.0);
    }
}

TEST(AviSplitOps, AFailedRunNeverMovesAnEarlierTemporaryFileToTheOutput)
{
    const fs::path dir = testsupport::TempDir("aviops_split_stale");
    std::ofstream(dir / "tmp.avi") << "left by an earlier run";
    CurrentFolder here(dir);
    CFakeHost host;
    ops::CAviCreatorOpe ope(host);
    EXPECT_EQ(ope.Run(W(Fixture("avi/mpeg4_only.avi")), W(dir / "none.wav"), W(dir / "u.avi")), 1002);
    EXPECT_EQ(host.errors, std::vector<int>{1002});
    EXPECT_FALSE(fs::exists(dir / "u.avi"));
    EXPECT_TRUE(fs::exists(dir / "tmp.avi"));
    EXPECT_TRUE(Leftovers(dir).empty());
}

// The union writes AVI data whatever the output's extension, and an earlier file under the
// output name is replaced only by the complete new one.
TEST(AviUnionOps, AnOutputNamedWavHoldsAviDataAndReplacesTheOldFile)
{
    const fs::path dir = testsupport::TempDir("aviops_union_wav");
    std::ofstream(dir / "u.wav") << "old";
    CFakeHost host;
    ops::CAviCreatorOpe ope(host);
    ASSERT_EQ(ope.Run(W(Fixture("avi/mpeg4_only.avi")), W(Fixture("wav/pcm16_stereo44.wav")), W(dir / "u.wav")), 0);
    EXPECT_EQ(testsupport::ProbeValue(dir / "u.wav", "format=format_name"), "avi");
    EXPECT_TRUE(Leftovers(dir).empty());
}

TEST(AviSplitOps, AnOutputFolderThatCannotHoldTheTemporaryFileFailsCleanly)
{
    const fs::path dir = testsupport::TempDir("aviops_split_nofolder");
    CFakeHost host;
    ops::CAviCutterOpe ope(host);
    EXPECT_EQ(ope.Run(W(Fixture("avi/mjpeg_pcm.avi")), W(dir / "missing" / "a.wav"), false), 103);
    EXPECT_EQ(host.errors, std::vector<int>{103});
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AviOps, AnOutputNamingAnInputIsRefusedBeforeTheRun)
{
    const fs::path dir = testsupport::TempDir("aviops_same");
    const fs::path input = dir / "in.avi";
    fs::copy_file(Fixture("avi/mjpeg_pcm.avi"), input);
    const auto size = fs::file_size(input);
    const std::wstring same = W(dir / "." / "in.avi");
    CFakeHost host;
    EXPECT_EQ(ops::CAviCutterOpe(host).Run(W(input), same, true), 103);
    EXPECT_EQ(ops::CAviCreatorOpe(host).Run(W(Fixture("avi/mpeg4_only.avi")), W(input), same), 103);
    EXPECT_EQ(ops::CAviLinkerOpe(host).Run({W(Fixture("avi/mpeg4_only.avi")), W(input)}, same), 2001);
    EXPECT_EQ(ops::CWavLinkerOpe(host).Run({W(input)}, same), -5);
    EXPECT_EQ(ops::CAviExtractOpe(host).Run(W(input), same, 0, 1000), 2001);
    EXPECT_EQ(ops::CWavExtractOpe(host).Run(W(input), same, 0, 1000), 1);
    EXPECT_EQ(host.starts, 0);   // StartRun deletes the output, which here is the input
    EXPECT_EQ(fs::file_size(input), size);
}

TEST(AviLinkOps, JoinsMoreThanTwentyFiveFiles)
{
    const fs::path dir = testsupport::TempDir("aviops_many");
    const std::vector<std::wstring> inputs(26, W(Fixture("avi/mpeg4_only.avi")));
    CFakeHost host;
    ops::CAviLinkerOpe ope(host);
    ASSERT_EQ(ope.Run(inputs, W(dir / "l.avi")), 0);
    EXPECT_EQ(testsupport::PacketHashesOfType(dir / "l.avi", 'v').size(),
              26 * testsupport::PacketHashesOfType(Fixture("avi/mpeg4_only.avi"), 'v').size());
    ASSERT_FALSE(host.progress.empty());
    EXPECT_GT(host.progress.back(), 99.0);
}

TEST(AviLinkOps, StopEndsAfterTheFrameInHandAndCompletesTheFile)
{
    const fs::path dir = testsupport::TempDir("aviops_link_stop");
    CFakeHost host;
    host.stopAfterProgress = 5;
    ops::CAviLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({W(Fixture("avi/mjpeg_pcm.avi")), W(Fixture("avi/mjpeg_pcm.avi"))}, W(dir / "l.avi")), 0);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(testsupport::ProbeErrors(dir / "l.avi").err, "");
    EXPECT_EQ(testsupport::PacketHashesOfType(dir / "l.avi", 'v').size(), 5u);
}

TEST(AviLinkOps, AOneFrameFileShowsNoBrokenProgress)
{
    const fs::path dir = testsupport::TempDir("aviops_one_frame");
    CFakeHost make;
    ops::CAviExtractOpe extract(make);
    ops::CFieldTime spanStart;
    ops::CFieldTime spanEnd;
    ASSERT_EQ(extract.ChooseInput(W(Fixture("avi/mjpeg_pcm.avi")), spanStart, spanEnd), 0);
    // A start equal to the end keeps the frame that holds it.
    ASSERT_EQ(extract.Run(W(Fixture("avi/mjpeg_pcm.avi")), W(dir / "one.avi"), 1000, 1000), 0);
    ASSERT_EQ(testsupport::PacketHashesOfType(dir / "one.avi", 'v').size(), 1u);

    CFakeHost host;
    ops::CAviLinkerOpe link(host);
    ASSERT_EQ(link.Run({W(dir / "one.avi"), W(dir / "one.avi")}, W(dir / "l.avi")), 0);
    for (double p : host.progress) {
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 100.0);
    }
    for (double p : make.progress) {
        EXPECT_TRUE(std::isfinite(p));
    }
}

TEST(AviExtractOps, ChoosingTheInputFillsTheSpanAndThePlanNamesTheKeyFrameBefore)
{
    CFakeHost host;
    ops::CAviExtractOpe ope(host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    ASSERT_EQ(ope.ChooseInput(W(Fixture("avi/mpeg4_mp3.avi")), start, end), 0);
    EXPECT_DOUBLE_EQ(ope.FrameRate(), 15.0);
    // 61 frames at 15 fps
    EXPECT_EQ(end.seconds, 4);
    EXPECT_EQ(end.milliseconds, 66);
    // 1.5 s lies in frame 22; the key frame before it is frame 16, at 1.067 s. Frames 16 to
    // 52 start before 3.5 s and end at 3.533 s; the sound (576-sample chunks at 22,050 Hz)
    // runs to the end of the chunk holding that time, 3.553 s.
    ops::CCutPlan plan;
    ASSERT_EQ(ops::PlanAviCut(W(Fixture("avi/mpeg4_mp3.avi")), 1500, 3500, plan), 0);
    EXPECT_EQ(plan.startMs, 1067);
    EXPECT_EQ(plan.endMs, 3553);
    EXPECT_EQ(plan.start, ops::CutStart::KeyFrameBefore);
    ASSERT_FALSE(plan.streams.empty());
    EXPECT_EQ(plan.streams[0].samples, 37);
    EXPECT_TRUE(host.errors.empty());
}

TEST(AviExtractOps, AnInputThatCannotBeOpenedForgetsTheFrameRate)
{
    CFakeHost host;
    ops::CAviExtractOpe ope(host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    ASSERT_EQ(ope.ChooseInput(W(Fixture("avi/mpeg4_mp3.avi")), start, end), 0);
    EXPECT_EQ(ope.ChooseInput(W(Fixture("wav/pcm16.wav")), start, end), 1006);
    EXPECT_EQ(ope.FrameRate(), 0.0);
    EXPECT_EQ(end.seconds, 0);
    EXPECT_TRUE(host.errors.empty());   // a choice shows nothing itself; the caller reports
}

// The plan's size is the output's to the byte also where the output passes the writer's RIFF
// limit and becomes an OpenDML file (parts of at most the limit, each with its chunk
// indexes; idx1 for the first part only): a split by size keeps its parts within the limit
// by it. The limit is made small here so that small files take several parts.
TEST(AviExtractOps, ThePlannedSizeIsTheOutputsAlsoPastTheRiffLimit)
{
    struct CRiffLimit {
        explicit CRiffLimit(int64_t bytes) { avifile::SetRiffLimitForTesting(bytes); }
        ~CRiffLimit() { avifile::SetRiffLimitForTesting(0); }
    } limit(12 << 10);
    const char* inputs[] = {"avi/mpeg4_mp3.avi",        "avi/gst_mpeg4_mp3vbr.avi",       "avi/cut_mencoder_mp3cbr.avi",
                            "avi/mjpeg_pcm.avi",        "avi/join_ac3_empty_chunks.avi",  "avi/mpeg4_only.avi",
                            "avi/gst_pcm_late_sound.avi", "avi/pal_ffmpeg.avi",          "avi/pal_hand_indexed.avi"};
    const std::pair<int64_t, int64_t> ranges[] = {{0, -1}, {1000, 3000}, {0, 300}};
    const fs::path dir = testsupport::TempDir("aviops_opendml_size");
    int openDml = 0;
    for (const char* input : inputs) {
        for (const auto& [from, to] : ranges) {
            SCOPED_TRACE(std::string(input) + " " + std::to_string(from) + ".." + std::to_string(to));
            ops::CCutPlan plan;
            ASSERT_EQ(ops::PlanAviCut(W(Fixture(input)), from, to, plan), 0);
            CFakeHost host;
            const fs::path out = dir / "e.avi";
            fs::remove(out);
            ASSERT_EQ(ops::CAviExtractOpe(host).Run(W(Fixture(input)), W(out), from, to), 0);
            EXPECT_EQ(static_cast<int64_t>(fs::file_size(out)), plan.expectedBytes);
            EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
            std::ifstream in(out, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            openDml += bytes.find("AVIX") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_GE(openDml, 10);   // most outputs pass the limit: the layout of several parts is what is shown
}

TEST(WavExtractOps, TheRangeIsCutInWholeSampleFrames)
{
    struct Case {
        int64_t fromMs;
        int64_t toMs;
        size_t bytes;
    };
    // 44,100 Hz 16-bit stereo: 4-byte sample frames, 176,400 bytes a second.
    const Case cases[] = {
        {250, 750, 88200},
        {0, 1, 180},      // 44.1 frames: the 45th starts before the end
    };
    const fs::path dir = testsupport::TempDir("wavops_extract");
    for (const auto& c : cases) {
        CFakeHost host;
        ops::CWavExtractOpe ope(host);
        const fs::path out = dir / "e.wav";
        fs::remove(out);
        ASSERT_EQ(ope.Run(W(Fixture("wav/pcm16_stereo44.wav")), W(out), c.fromMs, c.toMs), 0);
        const auto bytes = testsupport::Run({"ffmpeg", "-v", "error", "-i", out.string(), "-map", "0:a", "-c", "copy",
                                             "-f", "data", "-"});
        EXPECT_EQ(bytes.out.size(), c.bytes);
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    }
}

TEST(AviExtractOps, RangesThatHoldNoDataAreRefusedBeforeAnyOutputExists)
{
    struct Case {
        bool wav;
        const char* input;
        int64_t fromMs;
        int64_t toMs;   // -1: the file's end
    };
    // mpeg4_mp3.avi's video ends at 4.067 s, its sound at 4.0751 s; pcm16_stereo44.wav ends
    // at 1 s.
    const Case cases[] = {
        {false, "avi/mpeg4_mp3.avi", 5000, -1},      // past the end
        {false, "avi/mpeg4_mp3.avi", 4076, 9000},    // past the sound's end, after the video's
        {false, "avi/mpeg4_mp3.avi", 2000, 1000},    // after the end asked for
        {true, "wav/pcm16_stereo44.wav", 1000, -1},
        {true, "wav/pcm16_stereo44.wav", 750, 250},
        {true, "avi/mpeg4_mp3.avi", 4200, -1},       // the sound of an AVI file
    };
    const fs::path dir = testsupport::TempDir("aviops_empty");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " from " + std::to_string(c.fromMs));
        const std::wstring input = W(Fixture(c.input));
        const fs::path out = dir / (c.wav ? "e.wav" : "e.avi");
        ops::CCutPlan plan;
        EXPECT_EQ(c.wav ? ops::PlanWavCut(input, c.fromMs, c.toMs, plan) : ops::PlanAviCut(input, c.fromMs, c.toMs, plan),
                  ops::kSectionHoldsNoData);
        CFakeHost host;
        const int code = c.wav ? ops::CWavExtractOpe(host).Run(input, W(out), c.fromMs, c.toMs)
                               : ops::CAviExtractOpe(host).Run(input, W(out), c.fromMs, c.toMs);
        EXPECT_EQ(code, ops::kSectionHoldsNoData);
        EXPECT_EQ(host.errors, std::vector<int>{ops::kSectionHoldsNoData});
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(WavLinkOps, AnOutputThatCannotBeCreatedIsReportedAndNoFileIsLeft)
{
    const fs::path dir = testsupport::TempDir("wavops_create");
    CFakeHost host;
    ops::CWavLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({W(Fixture("wav/pcm16.wav"))}, W(dir / "missing" / "l.wav")), -5);
    EXPECT_EQ(host.errors, std::vector<int>{-5});
    EXPECT_EQ(host.finishes, 1);
}

TEST(AviLinkOps, AReadFailureIsReportedAndLeavesNoOutput)
{
    const fs::path dir = testsupport::TempDir("aviops_read_failure");
    const fs::path second = dir / "second.avi";
    fs::copy_file(Fixture("avi/mjpeg_pcm.avi"), second);
    CFakeHost host;
    // Once the first file is being copied, the second one loses its frames.
    host.onFirstProgress = [&] { fs::resize_file(second, 4096); };
    ops::CAviLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({W(Fixture("avi/mjpeg_pcm.avi")), W(second)}, W(dir / "l.avi")), 1007);
    EXPECT_EQ(host.errors, std::vector<int>{1007});
    EXPECT_FALSE(fs::exists(dir / "l.avi"));
}

TEST(WavLinkOps, AReadFailureIsReportedAndLeavesNoOutput)
{
    const fs::path dir = testsupport::TempDir("wavops_read_failure");
    const fs::path second = dir / "second.wav";
    fs::copy_file(Fixture("wav/pcm16.wav"), second);
    CFakeHost host;
    host.onFirstProgress = [&] { fs::resize_file(second, 100); };
    ops::CWavLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({W(Fixture("wav/pcm16_b.wav")), W(second)}, W(dir / "l.wav")), 1007);
    EXPECT_EQ(host.errors, std::vector<int>{1007});
    EXPECT_FALSE(fs::exists(dir / "l.wav"));
}

TEST(AviExtractOps, AtNtscRateTheCutStartsAtTheKeyFrameBeforeAndEndsWithTheLastFrameBeforeTheEnd)
{
    // 30000/1001 fps, key frames every 45: 5 s lies in frame 149 (149.85), whose key frame
    // is 135 (4.5045 s); frames up to 299 (299.7) start before 10 s.
    ops::CCutPlan plan;
    ASSERT_EQ(ops::PlanAviCut(W(Fixture("avi/ntsc_gop45.avi")), 5000, 10000, plan), 0);
    EXPECT_EQ(plan.startMs, 4505);
    EXPECT_EQ(plan.endMs, 10010);
    ASSERT_FALSE(plan.streams.empty());
    EXPECT_EQ(plan.streams[0].samples, 165);
}

namespace {
// A 16-bit stereo PCM WAV file of frames sample frames at 44,100 Hz.
void WriteStereoWav(const fs::path& path, uint32_t frames)
{
    auto le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    auto le16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    std::string b = "RIFF";
    le32(b, 36 + frames * 4);
    b += "WAVEfmt ";
    le32(b, 16);
    le16(b, 1);
    le16(b, 2);
    le32(b, 44100);
    le32(b, 176400);
    le16(b, 4);
    le16(b, 16);
    b += "data";
    le32(b, frames * 4);
    for (uint32_t i = 0; i < frames * 4; ++i) {
        b += static_cast<char>(i * 7);
    }
    std::ofstream(path, std::ios::binary) << b;
}

// The little-endian 32-bit value offset bytes after the chunk id.
uint32_t ChunkValue(const std::string& bytes, const char* id, size_t offset)
{
    const auto at = bytes.find(id);
    if (at == std::string::npos || at + offset + 4 > bytes.size()) {
        return UINT32_MAX;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + offset);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}
} // namespace

TEST(WavLinkOps, DataAndFactCountTheFramesOfEveryFile)
{
    const fs::path dir = testsupport::TempDir("wavops_fact");
    WriteStereoWav(dir / "a.wav", 1000);
    WriteStereoWav(dir / "b.wav", 3);
    CFakeHost host;
    ops::CWavLinkerOpe ope(host);
    ASSERT_EQ(ope.Run({W(dir / "a.wav"), W(dir / "b.wav")}, W(dir / "l.wav")), 0);
    std::ifstream in(dir / "l.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ChunkValue(bytes, "data", 4), 4012u);   // the chunk's size
    EXPECT_EQ(ChunkValue(bytes, "fact", 4), 4u);
    EXPECT_EQ(ChunkValue(bytes, "fact", 8), 1003u);   // the sample count
}

TEST(WavLinkOps, StopLeavesACompleteShorterFileAndNoPopup)
{
    const fs::path dir = testsupport::TempDir("wavops_stop");
    CFakeHost host;
    host.stopAfterProgress = 1;
    ops::CWavLinkerOpe ope(host);
    const std::wstring in = W(Fixture("wav/pcm16_stereo44.wav"));
    EXPECT_EQ(ope.Run({in, in}, W(dir / "l.wav")), 0);
    EXPECT_TRUE(host.errors.empty());
    std::ifstream file(dir / "l.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ChunkValue(bytes, "data", 4), 48000u);   // the one chunk copied before the stop
    EXPECT_EQ(ChunkValue(bytes, "fact", 8), 12000u);
    EXPECT_EQ(testsupport::ProbeErrors(dir / "l.wav").err, "");
}

TEST(AviTime, TheSoundSampleOfAFrameIsExactWhereTheExactValueIsWhole)
{
    // 30000/1001 fps and 48 kHz sound: frame f starts at f × 1601.6 samples. Multiplying by
    // a rounded samples-per-frame first loses one sample at frames such as 325.
    avifile::AVISTREAMINFO video;
    video.dwScale = 1001;
    video.dwRate = 30000;
    avifile::AVISTREAMINFO audio;
    audio.dwScale = 1;
    audio.dwRate = 48000;
    for (int64_t frame = 0; frame < 200000; ++frame) {
        ASSERT_EQ(ops::AudioSampleOfFrame(frame, video, audio), frame * 1001 * 48000 / 30000) << "frame " << frame;
    }
}

TEST(WavExtractOps, TheSpanOfSoundStoredOneFramePerChunkComesFromTheStreamRate)
{
    // 385 indexed MP3 frames of 1,152 samples at 44.1 kHz (nBlockAlign 1152, dwSampleSize 0):
    // 10.057 s. (The byte rate over nBlockAlign would make it about 87 s.)
    CFakeHost host;
    ops::CWavExtractOpe ope(host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    ASSERT_EQ(ope.ChooseInput(W(Fixture("avi/gst_mpeg4_mp3vbr.avi")), start, end), 0);
    EXPECT_EQ(end.hours, 0);
    EXPECT_EQ(end.minutes, 0);
    EXPECT_EQ(end.seconds, 10);
    EXPECT_EQ(end.milliseconds, 57);
}

// The output's folder renamed while the run writes (at its first progress report): the
// whole output lands in the folder under its new name, and no temporary file stays in
// either place.
TEST(AviOps, AFolderRenamedDuringTheRunGetsTheWholeOutput)
{
    struct Row {
        const char* name;
        const char* out;
        std::function<int(CFakeHost&, const fs::path&)> run;
    };
    const std::vector<Row> rows = {
        {"avi link", "l.avi",
         [](CFakeHost& host, const fs::path& out) {
             return ops::CAviLinkerOpe(host).Run({W(Fixture("avi/mjpeg_pcm.avi")), W(Fixture("avi/mjpeg_pcm.avi"))}, W(out));
         }},
        {"wav link", "l.wav",
         [](CFakeHost& host, const fs::path& out) {
             return ops::CWavLinkerOpe(host).Run({W(Fixture("wav/pcm16_stereo44.wav")), W(Fixture("wav/pcm16_stereo44.wav"))}, W(out));
         }},
        {"avi split", "a.wav",
         [](CFakeHost& host, const fs::path& out) { return ops::CAviCutterOpe(host).Run(W(Fixture("avi/mpeg4_mp3.avi")), W(out), false); }},
    };
    const fs::path top = testsupport::TempDir("aviops_moved");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path whole = top / (std::string("whole_") + row.out);
        CFakeHost quiet;
        ASSERT_EQ(row.run(quiet, whole), 0);
        const fs::path before = top / (std::string("before_") + row.out);
        const fs::path after = top / (std::string("after_") + row.out);
        fs::create_directory(before);
        CFakeHost host;
        host.onFirstProgress = [&] {
            fs::rename(before, after);
            fs::create_directory(before);
        };
        ASSERT_EQ(row.run(host, before / row.out), 0);
        EXPECT_TRUE(host.errors.empty());
        EXPECT_TRUE(fs::is_empty(before));
        EXPECT_EQ(fs::file_size(after / row.out), fs::file_size(whole));
        EXPECT_EQ(testsupport::DecodeErrors(after / row.out).err, "");
        EXPECT_TRUE(Leftovers(after).empty());
    }
}
