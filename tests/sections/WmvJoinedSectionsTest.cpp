// Several sections of one Windows Media file joined into one output through clipwerk-cli,
// judged against the outputs `--each` writes for the same sections (by ffprobe's and
// ffmpeg's reading) and by the output's own header objects.

#include "FakeHost.h"
#include "FileSizeLimit.h"
#include "MediaProbe.h"
#include "WmvTestKit.h"

#include "ops/WmvExtract.h"
#include "ops/WmvSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::TempDir;
using wmvtest::CFilePacket;

namespace {

testsupport::CommandResult RunCli(std::vector<std::string> args)
{
    args.insert(args.begin(), CLIPWERK_CLI);
    return testsupport::Run(args);
}

// What the header objects of an ASF file say, read straight from its bytes.
struct CAsfFacts {
    uint64_t fileSize = 0;       // as the file properties state it
    uint64_t packets = 0;        // file properties
    uint64_t playDuration = 0;   // 100-ns units, with the preroll
    uint64_t preroll = 0;        // ms
    uint32_t packetSize = 0;
    uint64_t dataPackets = 0;    // as the data object states it
    uint64_t dataBytes = 0;      // the data object's size
    uint64_t indexInterval = 0;  // of the first simple index; 0 without one
    std::vector<uint32_t> indexPackets;
};

CAsfFacts FactsOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        std::memcpy(&v, b.data() + at, 8);
        return v;
    };
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The GUIDs as stored (little-endian fields): header, file properties, data, simple index.
    const std::string header("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const std::string properties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
    const std::string data("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const std::string index("\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB", 16);
    CAsfFacts facts;
    for (size_t at = 0; at + 24 <= b.size();) {
        const std::string guid = b.substr(at, 16);
        const uint64_t size = u64(at + 16);
        if (size < 24 || at + size > b.size()) {
            ADD_FAILURE() << file << ": object of size " << size << " at " << at;
            break;
        }
        if (guid == header) {
            for (size_t q = at + 30; q + 24 <= at + size;) {
                const uint64_t inner = u64(q + 16);
                if (inner < 24) {
                    break;
                }
                if (b.substr(q, 16) == properties) {
                    facts.fileSize = u64(q + 40);
                    facts.packets = u64(q + 56);
                    facts.playDuration = u64(q + 64);
                    facts.preroll = u64(q + 80);
                    facts.packetSize = u32(q + 92);
                }
                q += inner;
            }
        } else if (guid == data) {
            facts.dataBytes = size;
            facts.dataPackets = u64(at + 40);
        } else if (guid == index && facts.indexInterval == 0) {
            facts.indexInterval = u64(at + 40);
            const uint32_t count = u32(at + 52);
            for (uint32_t k = 0; k < count && at + 56 + 6 * k + 6 <= at + size; ++k) {
                facts.indexPackets.push_back(u32(at + 56 + 6 * k));
            }
        }
        at += size;
    }
    return facts;
}

// Per kind, the packets of a file in file order.
std::map<char, std::vector<CFilePacket>> ByKind(const std::vector<CFilePacket>& packets)
{
    std::map<char, std::vector<CFilePacket>> kinds;
    for (const CFilePacket& p : packets) {
        kinds[p.kind].push_back(p);
    }
    return kinds;
}

// How long the last packet of a kind lasts: the step before it.
long long LastStep(const std::vector<CFilePacket>& packets)
{
    return packets.size() >= 2 ? packets.back().pts - packets[packets.size() - 2].pts : 0;
}

// The joined output against the --each outputs of the same sections: every kind's packets
// are theirs end to end, each section moved as a whole (every stream by the same amount,
// so the sound stays with the picture), each starting where the one before it ends (its
// later-ending stream), time strictly increasing. The amount each section moved, in ms.
std::vector<long long> CheckSeams(const fs::path& joined, const std::vector<fs::path>& each)
{
    const auto out = ByKind(wmvtest::FilePackets(joined));
    std::map<char, size_t> at;
    std::vector<long long> moves;
    long long previousEnd = -1;
    for (const fs::path& part : each) {
        SCOPED_TRACE(part.filename().string());
        const auto in = ByKind(wmvtest::FilePackets(part));
        long long move = LLONG_MIN;
        long long earliest = LLONG_MAX;
        long long end = -1;
        std::map<char, long long> firstOut;
        for (const auto& [kind, packets] : in) {
            const auto& kept = out.at(kind);
            if (at[kind] + packets.size() > kept.size()) {
                ADD_FAILURE() << kind << ": the joined output has fewer packets";
                return moves;
            }
            for (size_t k = 0; k < packets.size(); ++k) {
                const CFilePacket& o = kept[at[kind] + k];
                EXPECT_EQ(o.md5, packets[k].md5) << kind << " " << k;
                if (move == LLONG_MIN) {
                    move = o.pts - packets[k].pts;
                }
                // Our files store whole milliseconds: a move by a fraction rounds either way.
                EXPECT_NEAR(o.pts - packets[k].pts, move, 1) << kind << " " << k;
            }
            firstOut[kind] = kept[at[kind]].pts;
            earliest = std::min(earliest, packets.front().pts + move);
            end = std::max(end, packets.back().pts + move + LastStep(packets));
            at[kind] += packets.size();
        }
        if (previousEnd >= 0) {
            EXPECT_NEAR(earliest, previousEnd, 2);
        }
        // The section's sound starts with its picture, within one sound frame.
        if (in.count('v') != 0 && in.count('a') != 0) {
            EXPECT_LE(std::llabs(firstOut['a'] - firstOut['v']), LastStep(in.at('a')) + 1);
        }
        previousEnd = end;
        moves.push_back(move);
    }
    for (const auto& [kind, packets] : out) {
        EXPECT_EQ(at[kind], packets.size()) << kind << ": packets no section has";
        for (size_t k = 1; k < packets.size(); ++k) {
            EXPECT_GT(packets[k].pts, packets[k - 1].pts) << kind << " " << k;
        }
    }
    return moves;
}

// The header of the joined output says what it holds: the preroll of a single section's
// output (never more than the source's), a
// play duration of the sections' lengths together, a packet count that is the data object's,
// and a simple index sized by the output's own length.
void CheckHeader(const fs::path& joined, const std::vector<fs::path>& each, const fs::path& source)
{
    const CAsfFacts facts = FactsOf(joined);
    EXPECT_EQ(facts.fileSize, fs::file_size(joined));
    EXPECT_EQ(facts.preroll, FactsOf(each.front()).preroll);
    EXPECT_LE(facts.preroll, FactsOf(source).preroll);
    uint64_t lengths = 0;
    for (const fs::path& part : each) {
        const CAsfFacts p = FactsOf(part);
        lengths += p.playDuration - p.preroll * 10'000;
    }
    const uint64_t length = facts.playDuration - facts.preroll * 10'000;
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(lengths), 10'000.0 * static_cast<double>(each.size()));
    EXPECT_EQ(facts.packets, facts.dataPackets);
    ASSERT_GT(facts.packetSize, 0u);
    EXPECT_EQ(facts.dataBytes, 50 + facts.packets * facts.packetSize);
    if (!ByKind(wmvtest::FilePackets(joined))['v'].empty()) {
        ASSERT_GT(facts.indexInterval, 0u);
        const auto entries = static_cast<uint64_t>(facts.indexPackets.size());
        EXPECT_GE(entries * facts.indexInterval, facts.playDuration);
        EXPECT_LT((entries - 1) * facts.indexInterval, facts.playDuration);
        for (uint32_t packet : facts.indexPackets) {
            EXPECT_LT(packet, facts.packets);
        }
    }
}

struct CJoinCase {
    const char* name;
    const char* format;
    fs::path input;
    std::vector<std::string> how;   // the sections as the command line takes them
};

std::vector<CJoinCase> JoinCases(const fs::path& made)
{
    return {
        {"ffmpeg", "wmv", Fixture("wmv/wmv2_wmav2.wmv"), {"--range", "0.3-0.9", "--range", "1.5-2.5"}},
        {"ffmpeg_three", "wmv", Fixture("wmv/wmv2_wmav2.wmv"),
         {"--range", "0-0.4", "--range", "1.1-1.3", "--range", "2.1-2.6"}},
        {"ffmpeg_wmv1", "wmv", Fixture("wmv/wmv1_wmav1.wmv"), {"--range", "0-0.5", "--range", "1.2-1.7"}},
        // Streams stamped an hour apart, moved by the reader; key frames every 0.48 s.
        {"gstreamer", "wmv", Fixture("wmv/gst_av.wmv"), {"--range", "0.2-0.7", "--range", "1.0-1.7"}},
        {"ffmpeg_sound", "wma", Fixture("wmv/wmav2_only.wma"), {"--range", "0.3-1.0", "--range", "1.6-2.5"}},
        {"gstreamer_sound", "wma", Fixture("wmv/gst_audio.wma"), {"--range", "0.1-0.3", "--range", "0.5-0.8"}},
        // Our own writer, the sound sent half a second ahead of its picture.
        {"sound_ahead", "wmv", made, {"--range", "1.2-2.5", "--range", "4.1-5.0", "--range", "7.3-8.0"}},
        {"remove", "wmv", Fixture("wmv/wmv2_wmav2.wmv"), {"--range", "1.2-2.2", "--remove"}},
    };
}

TEST(WmvJoinedSections, AreTheEachOutputsEndToEndWithTheirSeamsClosedAndTheirOwnHeader)
{
    const fs::path dir = TempDir("wmv_joined_sections");
    const fs::path made = dir / "made_sound_ahead.wmv";
    wmvtest::CLayout layout;
    layout.repeats = 3;
    layout.aheadMs = 500;
    ASSERT_TRUE(wmvtest::MakeLayoutFile(made, layout));
    for (const CJoinCase& c : JoinCases(made)) {
        SCOPED_TRACE(c.name);
        const std::string ext = c.input.extension().string();
        auto args = [&](const std::string& out, bool each) {
            std::vector<std::string> a{c.format, "extract", c.input.string(), "-q", "-o", (dir / out).string()};
            a.insert(a.end(), c.how.begin(), c.how.end());
            if (each) {
                a.push_back("--each");
            }
            return a;
        };
        const std::string base = std::string(c.name) + "_each";
        auto r = RunCli(args(base + ext, true));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const fs::path joined = dir / (std::string(c.name) + ext);
        r = RunCli(args(joined.filename().string(), false));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto each = testsupport::NumberedOutputs(dir, base, ext);
        ASSERT_GE(each.size(), 2u);
        EXPECT_EQ(testsupport::PlayProblems(joined), "");
        CheckSeams(joined, each);
        CheckHeader(joined, each, c.input);
    }
}

// GStreamer stamped this file's video an hour after its sound and sent it by those stamps:
// moved to start with the sound, a key frame comes after sound far later than itself. A cut
// still starts at the key frame at or before its start, and keeps every frame before its end.
TEST(WmvJoinedSections, ACutOfAStreamMovedToStartWithTheOthersStartsAtItsKeyFrameBefore)
{
    const fs::path dir = TempDir("wmv_cut_moved_stream");
    const fs::path in = Fixture("wmv/gst_av.wmv");   // key frames every 0.48 s
    const fs::path out = dir / "cut.wmv";
    const auto r = RunCli({"wmv", "extract", in.string(), "--from", "0:00:00.200", "--to", "0:00:00.700", "-q", "-o",
                           out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::PlayProblems(out), "");
    // ffprobe reads the source's video at its stamped times: the first 0.7 s of it.
    const auto source = ByKind(wmvtest::FilePackets(in));
    std::vector<std::string> expected;
    for (const CFilePacket& p : source.at('v')) {
        if (p.pts - source.at('v').front().pts < 700) {
            expected.push_back(p.md5);
        }
    }
    const auto kept = ByKind(wmvtest::FilePackets(out));
    ASSERT_FALSE(kept.at('v').empty());
    EXPECT_TRUE(kept.at('v').front().key);
    EXPECT_EQ(wmvtest::HashesOf(wmvtest::FilePackets(out), 'v'), expected);
    EXPECT_LE(std::llabs(kept.at('a').front().pts - kept.at('v').front().pts), LastStep(kept.at('a')) + 1);
}

// "start title" of each chapter ffprobe reads (ASF markers), start in milliseconds.
std::vector<std::pair<long long, std::string>> Chapters(const fs::path& file)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "chapter=start_time:chapter_tags=title",
                                     "-of", "csv=p=0", file.string()});
    std::vector<std::pair<long long, std::string>> chapters;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            chapters.emplace_back(std::llround(std::stod(line.substr(0, comma)) * 1000), line.substr(comma + 1));
        }
    }
    return chapters;
}

TEST(WmvJoinedSections, KeepTheMarkersAndScriptCommandsOfEachSectionMovedWithIt)
{
    const fs::path dir = TempDir("wmv_joined_sections_commands");
    // ffmpeg's markers at 0.5, 1.5 and 2.5 s; our own file with script commands.
    const fs::path marked = Fixture("wmv/wmv2_chapters.wmv");
    const fs::path scripted = dir / "scripts.wmv";
    wmvtest::CLayout layout;
    layout.scripts = {{500, L"first"}, {1000, L"between"}, {1500, L"second"}, {2600, L"third"}};
    ASSERT_TRUE(wmvtest::MakeLayoutFile(scripted, layout));
    for (const fs::path& input : {marked, scripted}) {
        SCOPED_TRACE(input.filename().string());
        const std::string stem = input.stem().string();
        const std::vector<std::string> ranges{"--range", "0.3-0.9", "--range", "1.2-1.6", "--range", "2.3-2.9"};
        std::vector<std::string> a{"wmv", "extract", input.string(), "-q"};
        a.insert(a.end(), ranges.begin(), ranges.end());
        auto eachArgs = a;
        eachArgs.insert(eachArgs.end(), {"--each", "-o", (dir / (stem + "_each.wmv")).string()});
        a.insert(a.end(), {"-o", (dir / (stem + "_joined.wmv")).string()});
        ASSERT_EQ(RunCli(eachArgs).exitCode, 0);
        const auto r = RunCli(a);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto each = testsupport::NumberedOutputs(dir, stem + "_each", ".wmv");
        ASSERT_EQ(each.size(), 3u);
        const fs::path joined = dir / (stem + "_joined.wmv");
        const std::vector<long long> moves = CheckSeams(joined, each);
        ASSERT_EQ(moves.size(), 3u);
        // Each section's commands, where its --each output has them, moved with the section.
        std::vector<std::pair<long long, std::string>> chapters;
        std::vector<std::pair<long long, std::wstring>> scripts;
        for (size_t k = 0; k < each.size(); ++k) {
            for (const auto& [ms, title] : Chapters(each[k])) {
                chapters.emplace_back(ms + moves[k], title);
            }
            for (const auto& [ms, command] : wmvtest::ScriptsOf(each[k])) {
                scripts.emplace_back(ms + moves[k], command);
            }
        }
        EXPECT_EQ(chapters.size() + scripts.size(), 3u) << "one command in each section";
        const auto keptChapters = Chapters(joined);
        const auto keptScripts = wmvtest::ScriptsOf(joined);
        ASSERT_EQ(keptChapters.size(), chapters.size());
        ASSERT_EQ(keptScripts.size(), scripts.size());
        for (size_t k = 0; k < chapters.size(); ++k) {
            EXPECT_EQ(keptChapters[k].second, chapters[k].second);
            EXPECT_NEAR(keptChapters[k].first, chapters[k].first, 1) << chapters[k].second;
        }
        for (size_t k = 0; k < scripts.size(); ++k) {
            EXPECT_EQ(keptScripts[k].second, scripts[k].second);
            EXPECT_NEAR(keptScripts[k].first, scripts[k].first, 1) << k;
        }
    }
}

// A stop completes the output with what was written, as every run does: a whole file that
// ends in the second section.
TEST(WmvJoinedSections, AStoppedRunKeepsAWholeFileOfWhatWasWritten)
{
    const fs::path dir = TempDir("wmv_joined_sections_stop");
    const fs::path out = dir / "joined.wmv";
    const fs::path whole = dir / "whole.wmv";
    const clipwerk::ops::CSectionRanges sections{{300, 900}, {1500, 2500}};
    CFakeHost all;
    clipwerk::ops::CWmvSectionsOpe first(all);
    ASSERT_EQ(first.Run(Fixture("wmv/wmv2_wmav2.wmv").wstring(), whole.wstring(), sections), 0);
    EXPECT_GT(all.progress.size(), 60u);
    CFakeHost host;
    // The first section has some 40 samples: the stop comes in the second one.
    host.stopAfterProgress = 60;
    clipwerk::ops::CWmvSectionsOpe ope(host);
    EXPECT_EQ(ope.Run(Fixture("wmv/wmv2_wmav2.wmv").wstring(), out.wstring(), sections), 0);
    EXPECT_TRUE(host.stopped);
    EXPECT_EQ(host.finishes, 1);
    EXPECT_TRUE(host.errors.empty());
    ASSERT_TRUE(fs::exists(out));
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    EXPECT_LT(testsupport::Packets(out).size(), testsupport::Packets(whole).size());
    EXPECT_EQ(testsupport::PlayProblems(out), "");
}

TEST(WmvJoinedSections, AFailedRunLeavesTheFileUnderTheOutputNameAsItWas)
{
    const fs::path dir = TempDir("wmv_joined_sections_fail");
    const fs::path out = dir / "joined.wmv";
    const std::string before = "what was there before";
    std::ofstream(out) << before;
    testsupport::CommandResult r;
    {
        // Writing stops after 16 KB, as on a full disk: in the second section.
        testsupport::CFileSizeLimit limit(16 << 10);
        r = RunCli({"wmv", "extract", Fixture("wmv/wmv2_wmav2.wmv").string(), "--range", "0.3-0.9", "--range",
                    "1.5-2.5", "-q", "--force", "-o", out.string()});
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("8203"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    std::ifstream in(out);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, before);
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
}

// A split by size writes exactly the bytes its plan says, before anything is written: every
// part within the limit, every packet in one part, each part playing alone. Sound alone can
// be cut after any sample, so its parts also fill at least 97 % of the limit.
TEST(WmvSplitBySize, WritesPartsOfExactlyThePlannedSizeWithinTheLimit)
{
    const fs::path dir = TempDir("wmv_split_size");
    struct CSizeCase {
        const char* format;
        const char* fixture;
        int repeats;
        const char* limit;
        int64_t limitBytes;
        bool fills;   // every part but the last at least 97 % of the limit
    } cases[] = {
        {"wmv", "wmv/wmv2_wmav2.wmv", 12, "100K", 100 << 10, false},   // a key frame every second
        {"wma", "wmv/wmav2_only.wma", 40, "200K", 200 << 10, true},
    };
    for (const CSizeCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string ext = fs::path(c.fixture).extension().string();
        const fs::path input = dir / ("long" + ext);
        wmvtest::CLayout layout;
        layout.fixture = c.fixture;
        layout.repeats = c.repeats;
        ASSERT_TRUE(wmvtest::MakeLayoutFile(input, layout));
        const std::string out = (dir / (std::string(c.format) + ext)).string();
        const auto planned = RunCli({c.format, "split", input.string(), "--size", c.limit, "-o", out, "--plan"});
        ASSERT_EQ(planned.exitCode, 0) << planned.err;
        std::vector<int64_t> bytes;
        std::istringstream lines(planned.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("bytes ", 0) == 0) {
                bytes.push_back(std::stoll(line.substr(6)));
            }
        }
        const auto r = RunCli({c.format, "split", input.string(), "--size", c.limit, "-q", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto parts = testsupport::NumberedOutputs(dir, c.format, ext);
        ASSERT_GE(parts.size(), 3u);
        ASSERT_EQ(bytes.size(), parts.size()) << planned.out;
        std::map<char, std::vector<std::string>> joined;
        for (size_t k = 0; k < parts.size(); ++k) {
            SCOPED_TRACE(parts[k].filename().string());
            const auto size = static_cast<int64_t>(fs::file_size(parts[k]));
            EXPECT_EQ(size, bytes[k]);
            EXPECT_LE(size, c.limitBytes);
            if (c.fills && k + 1 < parts.size()) {
                EXPECT_GE(size * 100, c.limitBytes * 97);
            }
            EXPECT_EQ(testsupport::PlayProblems(parts[k]), "");
            const auto packets = wmvtest::FilePackets(parts[k]);
            for (const CFilePacket& p : packets) {
                joined[p.kind].push_back(p.md5);
            }
            const auto video = ByKind(packets)['v'];
            if (std::string(c.format) == "wmv") {
                ASSERT_FALSE(video.empty());
                EXPECT_TRUE(video.front().key);
            }
        }
        const auto all = wmvtest::FilePackets(input);
        for (const char kind : {'v', 'a'}) {
            EXPECT_EQ(joined[kind], wmvtest::HashesOf(all, kind)) << kind;
        }
    }
}

// The plans of one file's parts use what its whole plan read; a file changed since is read
// afresh, so its plans are those of what it holds now.
TEST(WmvSplitBySize, PlansOfAFileReplacedSinceItsWholePlanAreOfWhatItHoldsNow)
{
    const fs::path dir = TempDir("wmv_plan_replaced");
    const fs::path file = dir / "in.wmv";
    auto plan = [&](int64_t from, int64_t to) {
        clipwerk::ops::CCutPlan p;
        EXPECT_EQ(clipwerk::ops::PlanWmvCut(file.wstring(), from, to, p), 0);
        return std::vector<int64_t>{p.startMs, p.endMs, p.expectedBytes, p.streams.empty() ? -1 : p.streams[0].samples};
    };
    fs::copy_file(Fixture("wmv/wmv2_wmav2.wmv"), file);
    const auto first = plan(0, -1);
    const auto firstPart = plan(1100, 2000);
    fs::copy_file(Fixture("wmv/wmv1_wmav1.wmv"), file, fs::copy_options::overwrite_existing);
    const auto second = plan(0, -1);
    const auto secondPart = plan(1100, 2000);
    EXPECT_NE(first, second);
    EXPECT_NE(firstPart, secondPart);
    // What a fresh process plans for the file as it is now.
    const auto r = RunCli({"wmv", "extract", file.string(), "--from", "0:00:01.100", "--to", "0:00:02.000", "--plan"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("bytes " + std::to_string(secondPart[2])), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start-ms " + std::to_string(secondPart[0])), std::string::npos) << r.out;
}

} // namespace
