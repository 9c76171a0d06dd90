// Several sections and splits through clipwerk-cli on the committed fixtures, judged by
// ffprobe's and ffmpeg's reading of the input and of every output.

#include "LargeFileLock.h"
#include "MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::TempDir;

namespace {

// Runs the clipwerk-cli binary named by the CLIPWERK_CLI macro and waits for its exit code, stdout
// and stderr. The arguments are taken by value so that the program path can be put in front
// without changing the caller's list; callers therefore start with the format word, such as "flv"
// or "wav".
testsupport::CommandResult RunCli(std::vector<std::string> args)
{
    args.insert(args.begin(), CLIPWERK_CLI);
    return testsupport::Run(args);
}

// The stored video packets in file order: presentation time, key flag and hash.
struct CVideoPacket {
    // Seconds; -1 stands for a packet to which ffprobe gives no time, so such a packet counts as
    // lying before every section start.
    double time = 0;
    bool key = false;
    std::string md5;
};

// Builds each entry from two independent readings: ffprobe gives time and flags,
// PacketHashesOfType the hash, and the two are paired by position. That pairing holds only while
// both list the same packets in the same order, which the count check below guards. A file without
// video gives an empty list, and the split test uses that to recognise sound-only input.
std::vector<CVideoPacket> VideoPackets(const fs::path& file)
{
    const auto probe = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    const std::vector<std::string> hashes = testsupport::PacketHashesOfType(file, 'v');
    std::vector<CVideoPacket> packets;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        CVideoPacket p;
        // A line reads like "1.025000,K__". "N/A" has to be caught before std::stod, which throws
        // on text that is no number.
        p.time = line.substr(0, comma) == "N/A" ? -1 : std::stod(line.substr(0, comma));
        p.key = line.find('K', comma) != std::string::npos;
        packets.push_back(p);
    }
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The run goes on after a mismatch, so the loop below is bounded by both
    // sizes, and packets beyond the shorter list keep an empty hash.
    EXPECT_EQ(packets.size(), hashes.size()) << file;
    for (size_t k = 0; k < packets.size() && k < hashes.size(); ++k) {
        packets[k].md5 = hashes[k];
    }
    return packets;
}

// Reduces packets to their hashes so that an output can be compared with SectionHashes. Times are
// left out on purpose: a cut output starts its own timeline, while the stored bytes must be the
// same.
std::vector<std::string> Hashes(const std::vector<CVideoPacket>& packets)
{
    std::vector<std::string> hashes;
    for (const auto& p : packets) {
        hashes.push_back(p.md5);
    }
    return hashes;
}

// The input's video packets a section keeps by the cut rule: from the key frame at or
// before its start to the last frame starting before its end (inputs without B-frames).
std::vector<std::string> SectionHashes(const std::vector<CVideoPacket>& input, double from, double to)
{
    // Stays 0 when no key frame lies at or before the start. With the first key frame at 0.025 s,
    // a section from 0 therefore still begins at the first packet.
    size_t first = 0;
    for (size_t k = 0; k < input.size(); ++k) {
        // The last match wins. With key frames at 0.025, 1.025 and 2.025 s, a start of 1.5 passes
        // the first two and settles on the one at 1.025. The 1e-6 absorbs the rounding of
        // ffprobe's six decimals when a start falls right on a key frame.
        if (input[k].key && input[k].time <= from + 1e-6) {
            first = k;
        }
    }
    std::vector<std::string> kept;
    // The end is exclusive: a frame that starts at the end itself is left out. The loop stops at
    // the first frame at or past the end, so it relies on times that rise in file order. Callers
    // pass 1e9 to mean the rest of the file.
    for (size_t k = first; k < input.size() && input[k].time < to - 1e-6; ++k) {
        kept.push_back(input[k].md5);
    }
    return kept;
}

// Counts the entries directly inside a directory, whatever their names. The refusal tests use it
// to show that a failed run left nothing behind, not even under a name they do not expect.
size_t FilesIn(const fs::path& dir)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// One input: format is the command-line word that selects the container, fixture the path handed
// to Fixture(). The two are kept apart because the word need not match the fixture's folder, as
// with "wma" for a file under wmv/.
struct CInput {
    const char* format;
    const char* fixture;
};

// The inputs of the formats compiled into this build. A format that is not built in adds no entry,
// so a test that loops over the list needs no skip of its own.
std::vector<CInput> Inputs()
{
    std::vector<CInput> inputs;
#ifdef CLIPWERK_HAVE_AVI
    inputs.push_back({"avi", "avi/mpeg4_mp3.avi"});          // ffmpeg
    inputs.push_back({"avi", "avi/gst_mpeg4_mp3vbr.avi"});   // GStreamer
    inputs.push_back({"avi", "avi/cut_mencoder_mp3cbr.avi"});
#endif
#ifdef CLIPWERK_HAVE_FLV
    inputs.push_back({"flv", "flv/flv1_mp3.flv"});
    inputs.push_back({"flv", "flv/gst_flvmux.flv"});
#endif
#ifdef CLIPWERK_HAVE_WMV
    inputs.push_back({"wmv", "wmv/wmv2_wmav2.wmv"});
#endif
#ifdef CLIPWERK_HAVE_MP4
    inputs.push_back({"mp4", "mp4/gst_mp4mux.mp4"});
#endif
    return inputs;
}

// The extension with its dot. Outputs get the extension of their input, and NumberedOutputs needs
// the same text to find them again.
std::string Extension(const CInput& input) { return fs::path(input.fixture).extension().string(); }

// Compares every output with what SectionHashes derives from the input. In flv1_mp3.flv the second
// section, from 1.5 s, goes back to the key frame at 1.025 s and so repeats frames the first one
// holds up to 1.2 s. With --each that is right, since every output must play by itself.
TEST(Sections, EachOutputKeepsExactlyTheVideoPacketsOfItsSectionAndPlaysAlone)
{
    for (const CInput& input : Inputs()) {
        SCOPED_TRACE(input.fixture);
        const fs::path in = Fixture(input.fixture);
        const fs::path dir = TempDir(std::string("sections_each_") + fs::path(input.fixture).stem().string());
        const auto r = RunCli({input.format, "extract", in.string(), "--range", "0.3-1.2", "--range", "1.5-1.95",
                               "--each", "-q", "-o", (dir / ("out" + Extension(input))).string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto outputs = testsupport::NumberedOutputs(dir, "out", Extension(input));
        ASSERT_EQ(outputs.size(), 2u);
        const auto packets = VideoPackets(in);
        // The same numbers as in the --range arguments above, in the same order; change both
        // together.
        const double ranges[2][2] = {{0.3, 1.2}, {1.5, 1.95}};
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(testsupport::PlayProblems(outputs[k]), "") << outputs[k];
            const auto kept = VideoPackets(outputs[k]);
            EXPECT_EQ(Hashes(kept), SectionHashes(packets, ranges[k][0], ranges[k][1])) << outputs[k];
            // Fatal, because front() on an empty list in the next line would be undefined
            // behaviour.
            ASSERT_FALSE(kept.empty());
            EXPECT_TRUE(kept.front().key) << outputs[k];
        }
    }
}

// Presentation times of one stream's packets in file order (seconds).
std::vector<double> PacketTimes(const fs::path& file, const char* stream)
{
    const auto probe = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                         "packet=pts_time", "-of", "csv=p=0", file.string()});
    std::vector<double> times;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        // Every packet needs a time here: there is no branch for "N/A" as in VideoPackets, and
        // std::stod would throw on it.
        times.push_back(std::stod(line));
    }
    return times;
}

// Cuts the same two sections twice, once into separate outputs and once joined, and takes the
// separate outputs as the reference for the joined one. Hashes show that the content is the same,
// packet times that the seam is placed correctly.
TEST(Sections, JoinedSectionsAreTheSectionsEndToEndWithTimeRunningOnAndSoundInStep)
{
#ifdef CLIPWERK_HAVE_FLV
    const char* const fixtures[] = {"flv/flv1_mp3.flv", "flv/h264_aac.flv"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const fs::path in = Fixture(fixture);
        const fs::path dir = TempDir(std::string("sections_joined_") + fs::path(fixture).stem().string());
        // The ranges must not share frames after the start moves back to a key frame. In
        // flv1_mp3.flv 1.1 goes back to 1.025 s, still after the first section's end at 0.9. A
        // first range ending past 1.025 would be merged with the second, as the next test shows.
        const std::vector<std::string> ranges{"--range", "0.3-0.9", "--range", "1.1-1.9"};
        // Both runs take their arguments from here, so they differ in nothing but the output name
        // and --each.
        auto args = [&](const std::string& out, bool each) {
            std::vector<std::string> a{"flv", "extract", in.string(), "-q", "-o", (dir / out).string()};
            a.insert(a.end(), ranges.begin(), ranges.end());
            if (each) {
                a.push_back("--each");
            }
            return a;
        };
        ASSERT_EQ(RunCli(args("each.flv", true)).exitCode, 0);
        const auto r = RunCli(args("joined.flv", false));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const fs::path joined = dir / "joined.flv";
        EXPECT_EQ(testsupport::PlayProblems(joined), "");
        const auto each = testsupport::NumberedOutputs(dir, "each", ".flv");
        ASSERT_EQ(each.size(), 2u);
        // The frames are those of the sections, none repeated or dropped at the seam.
        for (const char kind : {'v', 'a'}) {
            // The expected list is the first output's packets followed by the second's. Comparing
            // whole lists in order catches a packet that is repeated, dropped or moved at the
            // seam, which a count alone could miss.
            std::vector<std::string> expected = testsupport::PacketHashesOfType(each[0], kind);
            const auto second = testsupport::PacketHashesOfType(each[1], kind);
            expected.insert(expected.end(), second.begin(), second.end());
            EXPECT_EQ(testsupport::PacketHashesOfType(joined, kind), expected) << kind;
        }
        // Time runs on strictly, and the second section's sound starts with its picture,
        // within one sound frame.
        const auto video = PacketTimes(joined, "v:0");
        const auto sound = PacketTimes(joined, "a:0");
        for (const auto* times : {&video, &sound}) {
            for (size_t k = 1; k < times->size(); ++k) {
                // Strict growth fails on an equal time too, as would happen if the second section
                // began at the very time of the first one's last packet.
                EXPECT_GT((*times)[k], (*times)[k - 1]) << k;
            }
        }
        // The packet count of the first output is also the index, in the joined file, of the first
        // packet of the second section. This holds because the hash check above requires the
        // joined file to be the two outputs end to end.
        const size_t seamVideo = PacketTimes(each[0], "v:0").size();
        const size_t seamSound = PacketTimes(each[0], "a:0").size();
        ASSERT_LT(seamVideo, video.size());
        ASSERT_LT(seamSound, sound.size());
        // The length of one sound frame, taken as the distance between the last two sound packets
        // before the seam; the first section therefore needs at least two of them.
        const double soundFrame = sound[seamSound - 1] - sound[seamSound - 2];
        // Sound frames cannot be cut, so the sound may start up to one frame away from the
        // picture. The extra 1e-3 covers FLV timestamps, which are whole milliseconds.
        EXPECT_LE(std::abs(sound[seamSound] - video[seamVideo]), soundFrame + 1e-3);
    }
#else
    GTEST_SKIP() << "FLV is not built in";
#endif
}

TEST(Sections, JoinedSectionsWhoseCutsShareFramesAreKeptAsOneSection)
{
#ifdef CLIPWERK_HAVE_FLV
    // Key frames at 0.025, 1.025 and 2.025 s: the second section starts at the key frame at
    // 1.025 s, inside the first one's frames, which would come twice.
    const fs::path in = Fixture("flv/flv1_mp3.flv");
    const fs::path dir = TempDir("sections_joined_shared_frames");
    const fs::path out = dir / "joined.flv";
    // Runs without -q, and the notice about the merged sections is looked for in stderr.
    const auto r = RunCli({"flv", "extract", in.string(), "--range", "0.3-1.2", "--range", "1.5-1.95", "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("section 2 starts at the key frame at 0:00:01.025, inside the one before"), std::string::npos)
        << r.err;
    // The result is one section from 0.3 to 1.95, not two pieces. It runs from the key frame at
    // 0.025 s up to 1.95, and the frames between 1.2 and 1.5 are in it because the second section
    // begins at 1.025 s anyway. Every frame appears once.
    EXPECT_EQ(Hashes(VideoPackets(out)), SectionHashes(VideoPackets(in), 0.3, 1.95));
#else
    GTEST_SKIP() << "FLV is not built in";
#endif
}

// A section in the sound that runs on past the last picture starts, as every cut does, at
// the key frame at or before it: it has pictures, and joins with the sections before it.
TEST(Sections, ASectionPastTheLastPictureStartsAtItsKeyFrameAndJoins)
{
    // Each tail is a range of about 5 ms that begins after the last picture. No frame starts
    // inside it, so all pictures the section gets come from going back to the key frame.
    const struct {
        const char* format;
        const char* fixture;
        const char* tail;
        double keyFrame;   // the last key frame's time
    } cases[] = {
#ifdef CLIPWERK_HAVE_AVI
        {"avi", "avi/mpeg4_mp3.avi", "4.07-4.075", 3.067},
#endif
#ifdef CLIPWERK_HAVE_FLV
        {"flv", "flv/flv1_mp3.flv", "3.025-3.03", 2.025},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const fs::path in = Fixture(c.fixture);
        const std::string ext = fs::path(c.fixture).extension().string();
        const fs::path dir = TempDir(std::string("sections_tail_") + c.format);
        const fs::path joined = dir / ("joined" + ext);
        const auto r = RunCli({c.format, "extract", in.string(), "--range", "0-0.5", "--range", c.tail, "-q", "-o", joined.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(testsupport::PlayProblems(joined), "");
        const auto packets = VideoPackets(in);
        std::vector<std::string> expected = SectionHashes(packets, 0, 0.5);
        // The key frame's time serves as the start, so it may be rounded up but not below the real
        // time by more than 1e-6, or the key frame before it would be chosen. The open end 1e9
        // gives the same frames as the tail's own end, since no picture follows.
        const std::vector<std::string> tail = SectionHashes(packets, c.keyFrame, 1e9);
        ASSERT_FALSE(tail.empty());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Hashes(VideoPackets(joined)), expected);
    }
}

TEST(Sections, RemoveKeepsWhatLiesAroundTheSection)
{
#ifdef CLIPWERK_HAVE_AVI
    const fs::path in = Fixture("avi/mpeg4_mp3.avi");
    const fs::path dir = TempDir("sections_remove");
    // Removing 1.2-2.5 leaves 0-1.2 and 2.5 to the end, each cut by the usual rule. The second
    // output therefore goes back to the key frame at or before 2.5, and the pictures from there to
    // 2.5 are kept although they lie inside the removed range.
    const auto r = RunCli({"avi", "extract", in.string(), "--range", "1.2-2.5", "--remove", "--each", "-q", "-o",
                           (dir / "out.avi").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto outputs = testsupport::NumberedOutputs(dir, "out", ".avi");
    ASSERT_EQ(outputs.size(), 2u);
    const auto packets = VideoPackets(in);
    EXPECT_EQ(Hashes(VideoPackets(outputs[0])), SectionHashes(packets, 0, 1.2));
    EXPECT_EQ(Hashes(VideoPackets(outputs[1])), SectionHashes(packets, 2.5, 1e9));
#else
    GTEST_SKIP() << "AVI is not built in";
#endif
}

TEST(Sections, ListsOfOtherToolsGiveTheSameOutputsAsRanges)
{
#ifdef CLIPWERK_HAVE_FLV
    const fs::path in = Fixture("flv/flv1_mp3.flv");
    const fs::path dir = TempDir("sections_lists");
    // All three lists describe 0.3-1.2 and 1.5-2.9 in different notations. The EDL mixes tabs and
    // spaces and has a line with action 3, which must yield no section; the CSV has a header and a
    // name column; the text list has a comment and a blank line. Plain seconds and h:mm:ss.mmm
    // stand side by side.
    const std::string lists[][2] = {
        {"edl", "0.30\t1.20\t0\n1.25 1.40 3\n1.50 2.90 0\n"},
        {"csv", "start,end,name\n0:00:00.300,0:00:01.200,intro\n1.5,2.9,middle\n"},
        {"txt", "# two sections\n0.3 1.2\n\n0:00:01.500 0:00:02.900\n"},
    };
    ASSERT_EQ(RunCli({"flv", "extract", in.string(), "--range", "0.3-1.2", "--range", "1.5-2.9", "--each", "-q", "-o",
                      (dir / "ranges.flv").string()})
                  .exitCode,
              0);
    const auto expected = testsupport::NumberedOutputs(dir, "ranges", ".flv");
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [kind, text] : lists) {
        SCOPED_TRACE(kind);
        const fs::path list = dir / ("list." + kind);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the list before the command line reads it.
        std::ofstream(list) << text;
        const auto r = RunCli({"flv", "extract", in.string(), "--ranges", list.string(), "--each", "-q", "-o",
                               (dir / (kind + ".flv")).string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto outputs = testsupport::NumberedOutputs(dir, kind, ".flv");
        // Two outputs also from the EDL with its three lines: a third would mean that the line
        // with action 3 was taken for a section.
        ASSERT_EQ(outputs.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            // Streams 0 and 1 are compared separately, so a difference shows in which of the two
            // it lies.
            EXPECT_EQ(testsupport::PacketHashes(outputs[k], 0), testsupport::PacketHashes(expected[k], 0));
            EXPECT_EQ(testsupport::PacketHashes(outputs[k], 1), testsupport::PacketHashes(expected[k], 1));
        }
    }
#else
    GTEST_SKIP() << "FLV is not built in";
#endif
}

TEST(Sections, BadListsAreRefusedWithTheirLineBeforeAnythingIsWritten)
{
#ifdef CLIPWERK_HAVE_AVI
    const fs::path in = Fixture("avi/mpeg4_mp3.avi");   // 4.075 s
    const struct {
        const char* name;
        const char* text;
        const char* said;
    } cases[] = {
        {"overlapping", "0 1\n2 3\n2.5 3.5\n", "line 3: the section overlaps the one of"},
        {"reversed", "0 1\n3 2\n", "line 2: the end 0:00:02.000 is not after the start 0:00:03.000"},
        {"beyond", "0 1\n\n3 4.5\n", "line 3: the end 0:00:04.500 lies beyond the end of the file"},
        {"malformed", "0 1\n1,x\n", "line 2: \"x\" is no time"},
        {"action", "0 1 9\n", "line 1: the action \"9\""},
        {"empty", "# only a comment\n\n", "list.txt: the list holds no section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = TempDir(std::string("sections_bad_") + c.name);
        const fs::path list = dir / "list.txt";
        std::ofstream(list) << c.text;
        const auto r = RunCli({"avi", "extract", in.string(), "--ranges", list.string(), "--each", "-q", "-o",
                               (dir / "out.avi").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("1360"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The list was written into the same directory, so one entry means that the run added
        // none, neither an output nor a temporary file.
        EXPECT_EQ(FilesIn(dir), 1u) << "only the list";
    }
#else
    GTEST_SKIP() << "AVI is not built in";
#endif
}

// One split run: how holds the option and its value as passed to the command line. For --size,
// limit must repeat that value in bytes, because it is compared with the real file sizes; 0 turns
// the size checks off.
struct CSplitCase {
    CInput input;
    std::vector<std::string> how;
    int64_t limit;   // --size in bytes; 0 for the others
};

std::vector<CSplitCase> SplitCases()
{
    std::vector<CSplitCase> cases;
#ifdef CLIPWERK_HAVE_AVI
    cases.push_back({{"avi", "avi/mpeg4_mp3.avi"}, {"--every", "0:00:01"}, 0});
    cases.push_back({{"avi", "avi/ntsc_gop45.avi"}, {"--every", "2"}, 0});   // 29.97 fps: key frames between milliseconds
    // K counts 1024 bytes, so 30K is 30 << 10 = 30,720. The 97 % check then asks at least 29,799
    // bytes of every part but the last.
    cases.push_back({{"avi", "avi/mpeg4_mp3.avi"}, {"--size", "30K"}, 30 << 10});
    cases.push_back({{"avi", "avi/ntsc_gop45.avi"}, {"--parts", "3"}, 0});
    cases.push_back({{"wav", "wav/cut_ffmpeg_mp3.wav"}, {"--every", "1"}, 0});
    // 30 fps: key frames at 833.3 ms and the like, shown a fraction early, start their own part
    cases.push_back({{"avi", "avi/gst_mpeg4_mp3vbr.avi"}, {"--every", "0.7"}, 0});
#endif
#ifdef CLIPWERK_HAVE_FLV
    cases.push_back({{"flv", "flv/h264_aac.flv"}, {"--every", "1"}, 0});   // sound ahead of the first frame
    cases.push_back({{"flv", "flv/flv1_mp3.flv"}, {"--size", "24000"}, 24000});
#endif
#ifdef CLIPWERK_HAVE_WMV
    cases.push_back({{"wmv", "wmv/wmv2_wmav2.wmv"}, {"--every", "1"}, 0});
    cases.push_back({{"wma", "wmv/wmav2_only.wma"}, {"--parts", "3"}, 0});
#endif
#ifdef CLIPWERK_HAVE_MP4
    cases.push_back({{"mp4", "mp4/gst_mp4mux.mp4"}, {"--every", "1"}, 0});
#endif
    return cases;
}

TEST(Split, PartsHoldEveryPacketOnceEachStartingOnAKeyFrameAndPlayingAlone)
{
    for (const CSplitCase& c : SplitCases()) {
        SCOPED_TRACE(std::string(c.input.fixture) + " " + c.how[0]);
        const fs::path in = Fixture(c.input.fixture);
        // The option is part of the directory name because one fixture can occur with several
        // options, such as mpeg4_mp3.avi with --every and --size. Parts of one case must not be
        // counted for another.
        const fs::path dir = TempDir(std::string("sections_split_") + fs::path(c.input.fixture).stem().string() + c.how[0]);
        std::vector<std::string> args{c.input.format, "split", in.string(), "-q", "-o", (dir / ("part" + Extension(c.input))).string()};
        args.insert(args.end(), c.how.begin(), c.how.end());
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto parts = testsupport::NumberedOutputs(dir, "part", Extension(c.input));
        ASSERT_GE(parts.size(), 2u);
        // Input without video packets is compared by its sound packets, and the key frame check
        // below is left out for it.
        const char kind = VideoPackets(in).empty() ? 'a' : 'v';
        std::vector<std::string> joined;
        for (size_t k = 0; k < parts.size(); ++k) {
            EXPECT_EQ(testsupport::PlayProblems(parts[k]), "") << parts[k];
            const auto hashes = testsupport::PacketHashesOfType(parts[k], kind);
            joined.insert(joined.end(), hashes.begin(), hashes.end());
            if (kind == 'v') {
                const auto packets = VideoPackets(parts[k]);
                ASSERT_FALSE(packets.empty()) << parts[k];
                EXPECT_TRUE(packets.front().key) << parts[k];
            }
            if (c.limit > 0) {
                const auto bytes = static_cast<int64_t>(fs::file_size(parts[k]));
                EXPECT_LE(bytes, c.limit) << parts[k];
                // The last part holds whatever remains and may be far smaller, so the lower bound
                // applies to the parts before it. Multiplying both sides keeps the comparison in
                // whole numbers, without a rounded percentage.
                if (k + 1 < parts.size()) {
                    EXPECT_GE(bytes * 100, c.limit * 97) << parts[k];
                }
            }
        }
        // Equality with the input's whole list proves several things at once: no packet is lost or
        // doubled at a boundary, and the parts follow one another in the input's order.
        EXPECT_EQ(joined, testsupport::PacketHashesOfType(in, kind));
    }
}

TEST(Split, EveryPartStartsAtTheKeyFrameAtOrBeforeEachMultiple)
{
#ifdef CLIPWERK_HAVE_AVI
    const fs::path in = Fixture("avi/ntsc_gop45.avi");
    const fs::path dir = TempDir("sections_split_every_starts");
    // With --plan the split is only worked out and printed. The starts can so be read directly,
    // without deriving them from written parts whose times begin anew.
    const auto r = RunCli({"avi", "split", in.string(), "--every", "2", "--plan"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> starts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests whether the line begins with the prefix; the 9 in substr is
        // the length of "start-ms ".
        if (line.rfind("start-ms ", 0) == 0) {
            starts.push_back(std::stod(line.substr(9)) / 1000);
        }
    }
    const auto packets = VideoPackets(in);
    std::vector<double> expected;
    for (double at = 0; at < packets.back().time; at += 2) {
        double key = 0;
        for (const auto& p : packets) {
            // Scans all packets and keeps the last key frame at or before the multiple. If none
            // qualifies, the start stays at 0.
            key = p.key && p.time <= at + 1e-6 ? p.time : key;
        }
        // Several multiples can fall back to the same key frame and then give one part. With key
        // frames at 0 and 5 s, for example, the multiples 2 and 4 would both lead to 0 and add no
        // start.
        if (expected.empty() || key > expected.back()) {
            expected.push_back(key);
        }
    }
    ASSERT_EQ(starts.size(), expected.size()) << r.out;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A start rounded to the nearest millisecond is off by at most 0.0005 s, which passes. One
        // merely cut down to the millisecond can be off by nearly 0.001 s and would fail.
        EXPECT_NEAR(starts[k], expected[k], 0.0006) << k;
    }
    EXPECT_EQ(FilesIn(dir), 0u);
#else
    GTEST_SKIP() << "AVI is not built in";
#endif
}

// ffmpeg writes the codec's nominal bit rate as an ADPCM WAV's byte rate (16,000 for 44.1 kHz
// mono, whose blocks take 22,125 bytes a second): the parts and sections are timed by the
// samples each block plays, as ffprobe times them, not stretched by the header's rate.
TEST(Split, AdpcmWavWithTheNominalByteRateIsTimedByItsBlocks)
{
    for (const std::string codec : {"adpcm_ima_wav", "adpcm_ms"}) {
        SCOPED_TRACE(codec);
        const fs::path dir = TempDir("sections_adpcm_" + codec);
        const fs::path in = dir / "in.wav";
        const auto made = testsupport::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=44100",
                                            "-t", "5.9", "-c:a", codec, in.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const auto r = RunCli({"wav", "split", in.string(), "--every", "2", "-q", "-o", (dir / "part.wav").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto parts = testsupport::NumberedOutputs(dir, "part", ".wav");
        // The count alone tells the two ways of timing apart. 5.9 s at 22,125 bytes a second are
        // about 130,500 bytes; divided by a header rate of 16,000 they would seem to last 8.2 s
        // and give five parts instead of three.
        ASSERT_EQ(parts.size(), 3u);
        for (size_t k = 0; k < parts.size(); ++k) {
            EXPECT_EQ(testsupport::PlayProblems(parts[k]), "") << parts[k];
            // Within one block (46 ms) of 2 s, the last of the 1.9 s left.
            EXPECT_NEAR(std::stod(testsupport::ProbeValue(parts[k], "format=duration")), k < 2 ? 2.0 : 1.9, 0.05)
                << parts[k];
        }
        const fs::path section = dir / "section.wav";
        const auto cut = RunCli({"wav", "extract", in.string(), "--range", "1-4.5", "-q", "-o", section.string()});
        ASSERT_EQ(cut.exitCode, 0) << cut.err;
        // Both ends of the section may move to a block boundary, so the tolerance is two blocks of
        // 46 ms, rounded up.
        EXPECT_NEAR(std::stod(testsupport::ProbeValue(section, "format=duration")), 3.5, 0.1);
    }
}

TEST(Split, APartTheKeyFramesKeepUnderNinetySevenPercentIsWrittenAndSaid)
{
#ifdef CLIPWERK_HAVE_AVI
    // Key frames a second apart, about 30,000 bytes each second: 40K parts hold one second.
    const fs::path dir = TempDir("sections_split_short_parts");
    // The limit is 40,960 bytes. A second group of pictures would bring a part to about 60,000, so
    // it closes at about 30,000, some 73 % of the limit. That calls for a warning, not a failure:
    // the exit code stays 0 and the parts are written.
    const auto r = RunCli({"avi", "split", Fixture("avi/mpeg4_mp3.avi").string(), "--size", "40K", "-o",
                           (dir / "part.avi").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: part 1 (from 0:00:00.000) holds"), std::string::npos) << r.err;
    const auto parts = testsupport::NumberedOutputs(dir, "part", ".avi");
    ASSERT_GE(parts.size(), 2u);
    for (const auto& part : parts) {
        EXPECT_LE(fs::file_size(part), 40u << 10) << part;
    }
#else
    GTEST_SKIP() << "AVI is not built in";
#endif
}

TEST(Split, RefusalsComeBeforeAnythingIsWritten)
{
    // With about 30,000 bytes from one key frame to the next, a limit of 10K (10,240 bytes) cannot
    // hold even the first group, and a part must start on a key frame. The split is therefore
    // refused as a whole, with the part and its start named.
    const struct {
        const char* format;
        const char* fixture;
        std::vector<std::string> how;
        const char* code;
        const char* said;
    } cases[] = {
#ifdef CLIPWERK_HAVE_AVI
        {"avi", "avi/mpeg4_mp3.avi", {"--size", "10K"}, "1361", "part 1 (from 0:00:00.000)"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.how[0] + " " + c.how[1]);
        const fs::path dir = TempDir(std::string("sections_refused_") + c.code);
        std::vector<std::string> args{c.format, c.how[0] == "--range" ? "extract" : "split",
                                      Fixture(c.fixture).string(), "-q", "-o", (dir / "out.x").string()};
        args.insert(args.end(), c.how.begin(), c.how.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(FilesIn(dir), 0u);
    }
}

#ifdef CLIPWERK_HAVE_AVI
// count bytes of a file from offset; empty when they cannot be read.
std::string BytesAt(const fs::path& file, uint64_t offset, size_t count)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // A read that ends short sets the stream's fail state, so the result is either exactly count
    // bytes or empty, never a shorter string.
    return in ? bytes : std::string();
}

// Where the sound of a WAV file begins: after its data chunk's header.
uint64_t DataOffset(const fs::path& file)
{
    // The header has to lie within the first 256 bytes. A file shorter than that, or one without
    // "data" in this range, gives 0.
    const std::string head = BytesAt(file, 0, 256);
    const size_t at = head.find("data");
    // The chunk header is 8 bytes, the four letters and a 32-bit size. In a plain 44-byte WAV
    // header "data" stands at 36, so the sound begins at 44.
    return at == std::string::npos ? 0 : at + 8;
}
#endif

// Parts of 2 GiB and of 4 GiB - 1 byte from an RF64 file of 4.5 GiB of 16-bit stereo sound,
// whose samples are a hole (a sparse file: only the parts take disk space) but its first and
// last sample: every part fits its limit to the byte the plan said, the full ones reach 97 %,
// each reads clean, and together they hold every sample once.
TEST(Split, PartsOfTwoAndFourGibibytesFromALargeSoundFileFitTheirLimitAndPlayAlone)
{
#ifdef CLIPWERK_HAVE_AVI
    const fs::path dir = TempDir("sections_split_large");
    constexpr uint64_t kData = uint64_t{9} << 29;   // 4.5 GiB, 6 h 59 min at 48 kHz
    constexpr uint64_t kFrameBytes = 4;
    // One split's parts at a time take the sound's size on disk.
    const testsupport::CLargeFileLock oneAtATime(dir.parent_path());
    if (fs::space(dir).available < kData + (uint64_t{4} << 30)) {
        GTEST_SKIP() << "needs 8.5 GB of free disk space (the parts and room for others) in " << dir;
    }
    // The destructor clears the directory on every way out, also when an ASSERT returns early with
    // gigabytes on disk. It is declared after the lock and so destroyed before it: the files are
    // gone before the lock object is.
    struct CRemove {
        fs::path dir;
        ~CRemove() { fs::remove_all(dir); }
    } remove{dir};
    const fs::path in = dir / "large.wav";
    // The hole between the two markers reads as zeros, so these bytes can be recognised at the
    // start of the first part and at the end of the last one.
    const std::string first("\x01\x02\x03\x04", 4);
    const std::string last("\x05\x06\x07\x08", 4);
    {
        std::string h;
        // Appends a number with its low byte first, as RIFF files store them: le(28, 4) gives 1C
        // 00 00 00.
        const auto le = [&h](uint64_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) {
                h.push_back(static_cast<char>(v >> (8 * k)));
            }
        };
        h += "RF64";
        // 4.5 GiB does not fit a 32-bit size. In RF64 all bits set in this field, and in the data
        // chunk's size below, send the reader to the 64-bit sizes in the ds64 chunk.
        le(0xFFFFFFFF, 4);
        h += "WAVEds64";
        le(28, 4);
        // The header takes 80 bytes: 12 for RF64 and WAVE, 36 for ds64, 24 for fmt and 8 for the
        // data chunk's header. Without the first 8 that leaves 72. A field added here changes this
        // number and the size check below.
        le(72 + kData, 8);   // the RIFF size: all after its own 8-byte header
        le(kData, 8);
        le(kData / kFrameBytes, 8);
        le(0, 4);
        h += "fmt ";
        le(16, 4);
        le(1, 2);            // PCM, 2 channels, 48 kHz, 4 bytes a frame, 16 bits
        le(2, 2);
        le(48000, 4);
        le(48000 * kFrameBytes, 4);
        le(kFrameBytes, 2);
        le(16, 2);
        h += "data";
        le(0xFFFFFFFF, 4);
        std::ofstream out(in, std::ios::binary);
        out << h << first;
        // Seeking past the end and writing there leaves a hole on file systems that support it.
        // The position is 4 bytes before the end of the sound, so the file comes to exactly 80 +
        // kData bytes.
        out.seekp(static_cast<std::streamoff>(h.size() + kData - last.size()));
        out << last;
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(in), 80 + kData);
    // The second limit, 4 GiB - 1, is the largest value a 32-bit size field can hold. 4.5 GiB
    // split by 2 GiB gives two full parts and a rest, three in all; split by 4 GiB - 1 it gives
    // two.
    for (const int64_t limit : {int64_t{2} << 30, int64_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(limit);
        const std::vector<std::string> args{"wav", "split", in.string(), "--size", std::to_string(limit), "-q",
                                            "-o", (dir / "part.wav").string()};
        // The sizes the plan gives, before anything is written.
        std::vector<std::string> planArgs = args;
        planArgs.push_back("--plan");
        const auto planned = RunCli(planArgs);
        ASSERT_EQ(planned.exitCode, 0) << planned.err;
        std::vector<uint64_t> plannedBytes;
        std::istringstream lines(planned.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("bytes ", 0) == 0) {
                plannedBytes.push_back(std::stoull(line.substr(6)));
            }
        }
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto parts = testsupport::NumberedOutputs(dir, "part", ".wav");
        ASSERT_EQ(parts.size(), limit < (int64_t{3} << 30) ? 3u : 2u);
        ASSERT_EQ(plannedBytes.size(), parts.size()) << planned.out;
        uint64_t frames = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            const fs::path& part = parts[k];
            const uint64_t bytes = fs::file_size(part);
            EXPECT_EQ(bytes, plannedBytes[k]) << part;
            EXPECT_LE(bytes, static_cast<uint64_t>(limit)) << part;
            if (k + 1 < parts.size()) {
                EXPECT_GE(bytes * 100, static_cast<uint64_t>(limit) * 97) << part;
            }
            // Within these limits the sizes fit 32 bits, so each part has to be a plain WAV file
            // even though its source is RF64.
            EXPECT_EQ(BytesAt(part, 0, 4), "RIFF") << part;
            const auto probe = testsupport::ProbeErrors(part);
            EXPECT_TRUE(probe.exitCode == 0 && probe.err.empty()) << part << ": " << probe.err;
            // The first and the last second decode clean: a decode of gigabytes would take long.
            for (const std::vector<std::string>& at : {std::vector<std::string>{"-t", "1"}, {"-sseof", "-1"}}) {
                std::vector<std::string> decode{"ffmpeg", "-nostdin", "-v", "error"};
                // The options go before -i, where ffmpeg applies them to the input: it then reads
                // just the first second, or seeks to one second before the end, instead of going
                // through the whole part.
                decode.insert(decode.end(), at.begin(), at.end());
                decode.insert(decode.end(), {"-i", part.string(), "-f", "null", "-"});
                const auto decoded = testsupport::Run(decode);
                EXPECT_TRUE(decoded.exitCode == 0 && decoded.err.empty()) << part << " " << at[0] << ": " << decoded.err;
            }
            // For PCM in WAV the stream's time base is one sample period, so duration_ts counts
            // sample frames. Summed over the parts it must come to kData / 4 = 1,207,959,552,
            // which a lost or doubled frame at a boundary would change.
            frames += std::stoull(testsupport::ProbeValue(part, "stream=duration_ts", "a:0"));
            if (k == 0) {
                EXPECT_EQ(BytesAt(part, DataOffset(part), 4), first) << part;
            }
            if (k + 1 == parts.size()) {
                EXPECT_EQ(BytesAt(part, bytes - 4, 4), last) << part;
            }
            // Each part goes as soon as it is checked. Parts left from the first limit would take
            // disk space during the second split and be counted by NumberedOutputs along with its
            // own.
            fs::remove(part);
        }
        EXPECT_EQ(frames, kData / kFrameBytes);
    }
#else
    GTEST_SKIP() << "AVI and WAV are not built in";
#endif
}

} // namespace
