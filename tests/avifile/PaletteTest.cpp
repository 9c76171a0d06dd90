// Palettes of 8-bit video: AVIPALCHANGE records applied to a format's table, and palette
// changes read from a file, written into one past the first RIFF, and read back.

#include "avifile/AviFile.h"
#include "avifile/MediaWriter.h"
#include "avifile/Palette.h"
#include "io/Endian.h"
#include "RiffBuilder.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace clipwerk::avifile;
using namespace avitest;

namespace {

// A BITMAPINFOHEADER of bits per pixel with a table of `entries` entries (biClrUsed), entry
// i being the colour 0x00RRGGBB of i * 0x010203.
Bytes Paletted(uint16_t bits, uint32_t entries)
{
    Bytes b = BitmapInfo(16, 8, "\0\0\0\0");
    clipwerk::io::PutLE16(b.data() + 14, bits);
    clipwerk::io::PutLE32(b.data() + 32, entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t c = i * 0x010203u;
        b.insert(b.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0});
    }
    return b;
}

// An AVIPALCHANGE of `count` entries from first (count byte as given), entry k being red k+1,
// green 2, blue 3; `stored` entries are present.
Bytes Change(uint8_t first, uint8_t countByte, size_t stored)
{
    Bytes c = {first, countByte, 0, 0};
    for (size_t k = 0; k < stored; ++k) {
        c.insert(c.end(), {static_cast<uint8_t>(k + 1), 2, 3, 0});
    }
    return c;
}

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

struct ApplyRow {
    const char* name;
    uint16_t bits;
    uint32_t entries;
    Bytes change;
    uint32_t clrUsedAfter;      // biClrUsed after the change
    size_t blockAfter;          // the format's size after the change
    std::vector<std::pair<size_t, uint32_t>> expect; // entries and their colours afterwards
};
void PrintTo(const ApplyRow& row, std::ostream* os) { *os << row.name; }

class ApplyPaletteChangeTest : public ::testing::TestWithParam<ApplyRow> {};

TEST_P(ApplyPaletteChangeTest, ChangesTheEntriesTheRecordNamesAndGrowsTheTableToReachThem)
{
    const ApplyRow& row = GetParam();
    Bytes format = Paletted(row.bits, row.entries);
    ASSERT_TRUE(ApplyPaletteChange(format, row.change.data(), row.change.size()));
    EXPECT_EQ(clipwerk::io::GetLE32(format.data() + 32), row.clrUsedAfter);
    EXPECT_EQ(format.size(), row.blockAfter);
    const std::vector<uint32_t> palette = PaletteOf(format);
    ASSERT_EQ(palette.size(), size_t{1} << row.bits);
    for (const auto& [entry, colour] : row.expect) {
        EXPECT_EQ(palette[entry], colour) << "entry " << entry;
    }
}

const ApplyRow kApplyRows[] = {
    {"InsideTheTable", 8, 16, Change(2, 2, 2), 16, 40 + 64, {{1, 0x010203u}, {2, Rgb(1, 2, 3)}, {3, Rgb(2, 2, 3)}, {4, 4 * 0x010203u}}},
    {"PastTheTable", 8, 16, Change(16, 16, 16), 32, 40 + 128, {{15, 15 * 0x010203u}, {16, Rgb(1, 2, 3)}, {31, Rgb(16, 2, 3)}, {32, 0}}},
    {"CountZeroIsAll256", 8, 16, Change(0, 0, 256), 256, 40 + 1024, {{0, Rgb(1, 2, 3)}, {255, Rgb(0, 2, 3)}}},
    {"PastWhatFourBitsIndex", 4, 16, Change(8, 16, 16), 16, 40 + 64, {{7, 7 * 0x010203u}, {8, Rgb(1, 2, 3)}, {15, Rgb(8, 2, 3)}}},
    {"ShorterThanItsCount", 8, 16, Change(4, 8, 2), 16, 40 + 64, {{4, Rgb(1, 2, 3)}, {5, Rgb(2, 2, 3)}, {6, 6 * 0x010203u}}},
    // biClrUsed 0: the table holds all 256 entries.
    {"TableOfTheDefaultSize", 8, 0, Change(250, 6, 6), 0, 40 + 1024, {{250, Rgb(1, 2, 3)}, {255, Rgb(6, 2, 3)}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ApplyPaletteChangeTest, ::testing::ValuesIn(kApplyRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Palette, FormatsWithoutAPaletteAndRecordsShorterThanTheirHeaderAreRefused)
{
    Bytes truecolour = BitmapInfo(16, 8, "\0\0\0\0"); // 24 bits per pixel
    const Bytes change = Change(0, 1, 1);
    EXPECT_FALSE(ApplyPaletteChange(truecolour, change.data(), change.size()));
    EXPECT_TRUE(PaletteOf(truecolour).empty());
    EXPECT_TRUE(PaletteChangeFor(truecolour).empty());
    Bytes paletted = Paletted(8, 16);
    const Bytes before = paletted;
    EXPECT_FALSE(ApplyPaletteChange(paletted, change.data(), 3));
    EXPECT_EQ(paletted, before);
}

TEST(Palette, AChangeSetsTheWholePaletteWhenItCoversEveryEntryThePixelsIndex)
{
    const Bytes eight = Paletted(8, 16);
    const Bytes four = Paletted(4, 16);
    const Bytes all = Change(0, 0, 256);
    const Bytes sixteen = Change(0, 16, 16);
    EXPECT_TRUE(SetsWholePalette(eight, all.data(), all.size()));
    EXPECT_FALSE(SetsWholePalette(eight, sixteen.data(), sixteen.size())) << "16 of 256 entries";
    EXPECT_TRUE(SetsWholePalette(four, sixteen.data(), sixteen.size()));
    EXPECT_FALSE(SetsWholePalette(eight, all.data(), 4 + 4 * 255)) << "a count of 256 with 255 entries stored";
    const Bytes fromOne = Change(1, 0, 255);
    EXPECT_FALSE(SetsWholePalette(four, fromOne.data(), fromOne.size()));
}

TEST(Palette, TheChangeForAFormatGivesAnyOtherFormatItsWholePalette)
{
    const Bytes from = Paletted(8, 16);
    Bytes to = Paletted(8, 200);
    const Bytes all = Change(0, 0, 256);
    ASSERT_TRUE(ApplyPaletteChange(to, all.data(), all.size()));
    const Bytes change = PaletteChangeFor(from);
    ASSERT_EQ(change.size(), 4u + 4 * 256);
    EXPECT_EQ(change[1], 0) << "256 entries are written as 0";
    ASSERT_TRUE(ApplyPaletteChange(to, change.data(), change.size()));
    EXPECT_EQ(PaletteOf(to), PaletteOf(from)) << "entries past the 16 of the table are black in both";
}

// ---- through a file -----------------------------------------------------------------------

struct ChangeSeen {
    int64_t sample;
    Bytes data;
    bool operator==(const ChangeSeen&) const = default;
};

std::vector<ChangeSeen> ChangesOf(const PAVISTREAM& s)
{
    std::vector<ChangeSeen> all;
    for (int64_t k = 0; k < AVIStreamPaletteChangeCount(s); ++k) {
        ChangeSeen c;
        int64_t bytes = 0;
        EXPECT_EQ(AVIStreamReadPaletteChange(s, k, &c.sample, &bytes, &c.data), AVIERR_OK);
        EXPECT_EQ(bytes, static_cast<int64_t>(c.data.size()));
        all.push_back(c);
    }
    return all;
}

PAVISTREAM VideoOf(const std::filesystem::path& path, PAVIFILE& file)
{
    PAVISTREAM s;
    EXPECT_EQ(AVIFileOpen(file, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
    EXPECT_EQ(AVIFileGetStream(file, s, streamtypeVIDEO, 0), AVIERR_OK);
    return s;
}

// The hand-built fixture: changes before frames 0, 4, 7 and 9 and one after the last (12)
// frame, in every index layout; the one listed among the frames of an OpenDML index is no
// frame.
TEST(PaletteFile, ChangesReadWithTheFrameTheyApplyFromInEveryIndexLayout)
{
    std::vector<ChangeSeen> first;
    for (const char* name : {"avi/pal_hand_indexed.avi", "avi/pal_hand_unindexed.avi", "avi/pal_hand_noindex.avi",
                             "avi/pal_hand_odml.avi"}) {
        SCOPED_TRACE(name);
        PAVIFILE f;
        const PAVISTREAM v = VideoOf(testsupport::Fixture(name), f);
        ASSERT_TRUE(v);
        EXPECT_EQ(AVIStreamLength(v), 12);
        const std::vector<ChangeSeen> changes = ChangesOf(v);
        std::vector<int64_t> samples;
        for (const ChangeSeen& c : changes) {
            samples.push_back(c.sample);
        }
        EXPECT_EQ(samples, (std::vector<int64_t>{0, 4, 7, 9, 12}));
        if (first.empty()) {
            first = changes;
        }
        EXPECT_EQ(changes, first);
        EXPECT_EQ(AVIStreamFindPaletteChange(v, 5), 2);
        EXPECT_EQ(AVIStreamFindPaletteChange(v, 7), 2);
        EXPECT_EQ(AVIStreamFindPaletteChange(v, 13), 5);
        EXPECT_EQ(AVIStreamFindSample(v, 8, FIND_FORMAT | FIND_PREV), 7);
        EXPECT_EQ(AVIStreamFindSample(v, 8, FIND_FORMAT | FIND_NEXT), 9);
        EXPECT_EQ(AVIStreamFindSample(v, 10, FIND_FORMAT | FIND_NEXT), -1);
        // The format at a frame holds the palette in force: at frame 7 the table has grown
        // to 32 entries, with the change of 16-31 in it.
        Bytes at7;
        ASSERT_EQ(AVIStreamReadFormat(v, 7, at7), AVIERR_OK);
        EXPECT_EQ(clipwerk::io::GetLE32(at7.data() + 32), 32u);
        Bytes at6;
        ASSERT_EQ(AVIStreamReadFormat(v, 6, at6), AVIERR_OK);
        EXPECT_EQ(clipwerk::io::GetLE32(at6.data() + 32), 16u);
        Bytes expected = at6;
        ASSERT_TRUE(ApplyPaletteChange(expected, first[2].data.data(), first[2].data.size()));
        EXPECT_EQ(at7, expected);
        // Past the change of all 256 entries before frame 9, the format is what every
        // change applied in turn gives.
        Bytes stored;
        ASSERT_EQ(AVIStreamReadFormat(v, -1, stored), AVIERR_OK); // before the stream: as stored
        for (const ChangeSeen& c : changes) {
            ASSERT_TRUE(ApplyPaletteChange(stored, c.data.data(), c.data.size()));
        }
        Bytes at12;
        ASSERT_EQ(AVIStreamReadFormat(v, 12, at12), AVIERR_OK);
        EXPECT_EQ(at12, stored);
    }
}

std::vector<std::string> Pictures(const std::filesystem::path& file)
{
    std::vector<std::string> hashes = testsupport::DecodedHashes(file, 'v', "rgb24");
    EXPECT_FALSE(hashes.empty()) << file;
    return hashes;
}

// Past the first RIFF a change stands in its extent's movi list, listed in no index (an
// OpenDML chunk index lists frames only); the stream header says that the palette changes,
// so a reader finds it there.
TEST(PaletteFile, ChangesPastTheFirstRiffAreWrittenInPlaceAndReadBack)
{
    SetRiffLimitForTesting(9400); // the headers take about 8.7 KiB: a few frames a RIFF
    const auto source = testsupport::Fixture("avi/pal_hand_indexed.avi");
    PAVIFILE in;
    const PAVISTREAM v = VideoOf(source, in);
    const auto out = testsupport::TempDir("avifile_palette_odml") / "out.avi";
    const AviResult r = AVISaveV(out.wstring(), nullptr, 1, &v, nullptr);
    SetRiffLimitForTesting(0);
    ASSERT_EQ(r, AVIERR_OK);
    const Bytes bytes = ReadBytes(out);
    const std::string extent = "AVIX";
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), extent.begin(), extent.end()), bytes.end());
    PAVIFILE copy;
    const PAVISTREAM w = VideoOf(out, copy);
    ASSERT_TRUE(w);
    EXPECT_EQ(AVIStreamLength(w), AVIStreamLength(v));
    EXPECT_EQ(ChangesOf(w), ChangesOf(v));
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(Pictures(out), Pictures(source));
}

} // namespace
