// 8-bit AVI video whose palette changes during play ("##pc" chunks) through every AVI
// operation of clipwerk-cli: the pictures ffmpeg decodes from the output are those it
// decodes from the input, and every palette change of the output stands in its movi list
// and in idx1.

#include "Oracle.h"

#include <cstdint>
#include <sstream>

#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string F(const std::string& name) { return Fixture(name).string(); }

// Every fixture is 10 frames a second.
constexpr long long kFramesPerSecond = 10;

std::vector<std::string> Slice(const std::vector<std::string>& all, size_t first, size_t count)
{
    if (first > all.size()) {
        return {};
    }
    return {all.begin() + static_cast<std::ptrdiff_t>(first),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + count))};
}

uint32_t Le32(const std::string& d, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) | (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
}

bool IsPaletteId(const std::string& d, size_t at) { return d.compare(at + 2, 2, "pc") == 0; }

// The palette changes of a file as its layout holds them: chunks in the movi lists (rec
// lists entered), entries in idx1, and whether every entry is flagged AVIIF_NO_TIME.
struct PaletteLayout {
    int chunks = 0;
    int indexed = 0;
    bool allNoTime = true;
};

void WalkList(const std::string& d, size_t pos, size_t end, PaletteLayout& out)
{
    while (pos + 8 <= end) {
        const std::string id = d.substr(pos, 4);
        const size_t size = Le32(d, pos + 4);
        if (id == "LIST" || id == "RIFF") {
            WalkList(d, pos + 12, std::min(end, pos + 8 + size), out);
        } else if (id == "idx1") {
            for (size_t e = pos + 8; e + 16 <= pos + 8 + size && e + 16 <= end; e += 16) {
                if (IsPaletteId(d, e)) {
                    ++out.indexed;
                    out.allNoTime = out.allNoTime && (Le32(d, e + 4) & 0x100u) != 0;
                }
            }
        } else if (IsPaletteId(d, pos)) {
            ++out.chunks;
        }
        pos += 8 + size + (size & 1);
    }
}

PaletteLayout LayoutOf(const fs::path& file)
{
    const std::string d = ReadAll(file);
    PaletteLayout layout;
    WalkList(d, 0, d.size(), layout);
    return layout;
}

// A run's output: clean, and every palette change it holds indexed as taking no time.
PaletteLayout ExpectCleanWithIndexedChanges(const fs::path& out)
{
    EXPECT_EQ(CleanOutputProblems(out), "");
    const PaletteLayout layout = LayoutOf(out);
    EXPECT_EQ(layout.indexed, layout.chunks);
    EXPECT_TRUE(layout.allNoTime);
    return layout;
}

// ffmpeg's files change the whole palette before every frame; the hand-built layouts make
// partial changes, one past the format's 16-entry table, and one after the last frame, and
// hold them listed in idx1, left out of it, with no index at all, or listed among the
// frames of an OpenDML chunk index (as ffmpeg writes files past 1 GiB).
const char* const kFixtures[] = {"avi/pal_ffmpeg.avi",         "avi/pal_ffmpeg_b.avi",     "avi/pal_hand_indexed.avi",
                                 "avi/pal_hand_unindexed.avi", "avi/pal_hand_noindex.avi", "avi/pal_hand_odml.avi"};

std::string NameOf(const std::string& fixture)
{
    return fs::path(fixture).stem().string();
}

class AviPaletteFile : public ::testing::TestWithParam<const char*> {};

TEST_P(AviPaletteFile, SplitVideoKeepsEveryPaletteChangeWhereItStood)
{
    const std::string in = F(GetParam());
    const fs::path dir = testsupport::TempDir("conformance_palette_split_" + NameOf(GetParam()));
    const fs::path out = dir / "out.avi";
    const auto r = RunCli({"avi", "split-video", in, "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PaletteLayout input = LayoutOf(in);
    ASSERT_GT(input.chunks, 0) << "the fixture changes its palette";
    EXPECT_EQ(ExpectCleanWithIndexedChanges(out).chunks, input.chunks);
    EXPECT_EQ(Pictures(out), Pictures(in));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AviPaletteFile, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return NameOf(info.param); });

TEST(AviPalette, UnionKeepsThePaletteChangesOfTheVideo)
{
    const std::string video = F("avi/pal_ffmpeg.avi");
    const fs::path dir = testsupport::TempDir("conformance_palette_union");
    const fs::path out = dir / "out.avi";
    const auto r = RunCli({"avi", "union", video, F("wav/pcm8.wav"), "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ExpectCleanWithIndexedChanges(out).chunks, LayoutOf(video).chunks);
    EXPECT_EQ(Pictures(out), Pictures(video));
}

struct CutRow {
    const char* name;
    const char* fixture;
    const char* from;
    const char* to;     // empty: to the end
};
void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

const CutRow kCuts[] = {
    {"Whole", "avi/pal_hand_indexed.avi", "0:00:00.000", ""},
    // Frame 5: after a change of entries 0-3 before frame 0 and of 4-11 before frame 4.
    {"AfterTwoPartialChanges", "avi/pal_hand_indexed.avi", "0:00:00.500", "0:00:01.000"},
    // Frame 7, right after a change of entries 16-31, past the format's table.
    {"AtAChangePastTheTable", "avi/pal_hand_unindexed.avi", "0:00:00.700", ""},
    {"TwoFramesOfAFileWithoutIndex", "avi/pal_hand_noindex.avi", "0:00:00.800", "0:00:01.000"},
    {"OpenDmlIndexListingTheChanges", "avi/pal_hand_odml.avi", "0:00:00.400", "0:00:01.000"},
    {"InsideWithSound", "avi/pal_ffmpeg.avi", "0:00:01.250", "0:00:02.500"},
    {"LastFrame", "avi/pal_ffmpeg_b.avi", "0:00:01.900", ""},
};

// plan: the "key value" lines --plan prints.
long long PlanValue(const std::string& plan, const std::string& key)
{
    std::istringstream lines(plan);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + " ", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    ADD_FAILURE() << "no " << key << " in " << plan;
    return -1;
}

class AviPaletteCut : public ::testing::TestWithParam<CutRow> {};

// The first picture kept shows the palette in force there (the output's format carries
// it) and the later changes follow in place; the plan's size is the output's.
TEST_P(AviPaletteCut, ShowsThePicturesOfTheRangeWithTheirPalettes)
{
    const CutRow& row = GetParam();
    const std::string in = F(row.fixture);
    const fs::path dir = testsupport::TempDir(std::string("conformance_palette_cut_") + row.name);
    const fs::path out = dir / "out.avi";
    std::vector<std::string> args = {"avi", "extract", in, "--from", row.from};
    if (*row.to != '\0') {
        args.insert(args.end(), {"--to", row.to});
    }
    args.insert(args.end(), {"-o", out.string()});
    std::vector<std::string> planArgs = args;
    planArgs.push_back("--plan");
    const auto plan = RunCli(planArgs);
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    args.push_back("-q");
    const auto r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const long long first = PlanValue(plan.out, "start-ms") * kFramesPerSecond / 1000;
    const long long frames = PlanValue(plan.out, "video");
    ASSERT_GT(frames, 0);
    const auto pictures = Pictures(out);
    EXPECT_EQ(pictures, Slice(Pictures(in), static_cast<size_t>(first), static_cast<size_t>(frames)));
    EXPECT_EQ(static_cast<long long>(pictures.size()), frames);
    ExpectCleanWithIndexedChanges(out);
    EXPECT_EQ(static_cast<long long>(fs::file_size(out)), PlanValue(plan.out, "bytes"));
}

INSTANTIATE_TEST_SUITE_P(Rows, AviPaletteCut, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// A part whose palette differs from the one the part before it ended with starts with a
// change to its own; the changes of every part follow in place.
TEST(AviPalette, LinkShowsEveryPartWithItsOwnPalettes)
{
    const std::vector<std::vector<std::string>> joins = {
        {"avi/pal_ffmpeg.avi", "avi/pal_ffmpeg_b.avi", "avi/pal_ffmpeg.avi"},
        {"avi/pal_hand_indexed.avi", "avi/pal_hand_noindex.avi", "avi/pal_hand_unindexed.avi"},
    };
    for (const auto& parts : joins) {
        SCOPED_TRACE(parts[0]);
        const fs::path dir = testsupport::TempDir("conformance_palette_link_" + NameOf(parts[0]));
        const fs::path out = dir / "out.avi";
        std::vector<std::string> args = {"avi", "link"};
        std::vector<std::vector<std::string>> expected;
        for (const std::string& part : parts) {
            args.push_back(F(part));
            expected.push_back(Pictures(F(part)));
        }
        args.insert(args.end(), {"-o", out.string(), "-q"});
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Pictures(out), Concat(expected));
        ExpectCleanWithIndexedChanges(out);
    }
}

// Sections of one file joined: the first starts with the palette in force at its first
// frame, the second with a change to the palette in force at its own.
TEST(AviPalette, JoinedSectionsShowEverySectionWithItsPalettes)
{
    const std::string in = F("avi/pal_hand_indexed.avi");
    const fs::path dir = testsupport::TempDir("conformance_palette_sections");
    const fs::path out = dir / "out.avi";
    // Frames 5-6 and 9-10: after the changes before frames 0 and 4, and after those before 7 and 9.
    const auto r = RunCli({"avi", "extract", in, "--range", "0.5-0.7", "--range", "0.9-1.1", "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto all = Pictures(in);
    EXPECT_EQ(Pictures(out), Concat({Slice(all, 5, 2), Slice(all, 9, 2)}));
    ExpectCleanWithIndexedChanges(out);
}

TEST(AviPalette, SplitIntoPartsGivesEveryPartThePalettesOfItsPictures)
{
    const std::string in = F("avi/pal_ffmpeg.avi");
    const fs::path dir = testsupport::TempDir("conformance_palette_parts");
    const auto r = RunCli({"avi", "split", in, "--parts", "3", "-o", (dir / "part.avi").string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::vector<std::string>> parts;
    for (const char* name : {"part-001.avi", "part-002.avi", "part-003.avi"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        parts.push_back(Pictures(dir / name));
        ExpectCleanWithIndexedChanges(dir / name);
    }
    EXPECT_EQ(Concat(parts), Pictures(in));
}

} // namespace
