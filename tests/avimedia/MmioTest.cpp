#include "io/Endian.h"
#include "mmio/MmioApi.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace clipwerk::mmio;
using clipwerk::io::FourCC;

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    clipwerk::io::PutLE32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

} // namespace

TEST(Mmio, AscendFixesSizesAndPadsOddChunks)
{
    const auto path = testsupport::TempDir("mmio_layout") / "out.wav";
    HMMIO file = mmioOpen(path.wstring(), MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_TRUE(file);
    MMCKINFO riff;
    riff.fccType = FourCC("WAVE");
    ASSERT_EQ(mmioCreateChunk(*file, riff, MMIO_CREATERIFF), 0u);
    MMCKINFO odd;
    odd.ckid = FourCC("abcd");
    ASSERT_EQ(mmioCreateChunk(*file, odd, 0), 0u);
    ASSERT_EQ(mmioWrite(*file, "xyz", 3), 3);
    ASSERT_EQ(mmioAscend(*file, odd, 0), 0u);
    MMCKINFO data;
    data.ckid = FourCC("data");
    ASSERT_EQ(mmioCreateChunk(*file, data, 0), 0u);
    ASSERT_EQ(mmioFlush(*file, MMIO_EMPTYBUF), 0u);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the name is taken only when the file is complete";
    const auto temps = testsupport::TempFilesBeside(path);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadFile(temps[0]).size(), 12u + 8 + 4 + 8) << "flush puts the headers on disk";
    ASSERT_EQ(mmioWrite(*file, "0123", 4), 4);
    ASSERT_EQ(mmioAscend(*file, data, 0), 0u);
    ASSERT_EQ(mmioAscend(*file, riff, 0), 0u);
    EXPECT_EQ(odd.cksize, 3u);
    EXPECT_EQ(riff.cksize, 4u + 12 + 12);
    ASSERT_EQ(mmioClose(file, 0), 0u);
    EXPECT_FALSE(file);

    const std::string expected = "RIFF" + Le32(28) + "WAVE" + "abcd" + Le32(3) + std::string("xyz\0", 4) + "data" +
                                 Le32(4) + "0123";
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_TRUE(testsupport::TempFilesBeside(path).empty());
}

TEST(Mmio, DescendFindsChunksAndRewritesInPlace)
{
    const auto path = testsupport::TempDir("mmio_descend") / "out.wav";
    HMMIO file = mmioOpen(path.wstring(), MMIO_CREATE | MMIO_READWRITE);
    ASSERT_TRUE(file);
    MMCKINFO riff;
    riff.fccType = FourCC("WAVE");
    mmioCreateChunk(*file, riff, MMIO_CREATERIFF);
    MMCKINFO odd;
    odd.ckid = FourCC("junk");
    mmioCreateChunk(*file, odd, 0);
    mmioWrite(*file, "q", 1);
    mmioAscend(*file, odd, 0);
    MMCKINFO fact;
    fact.ckid = FourCC("fact");
    mmioCreateChunk(*file, fact, 0);
    mmioWrite(*file, "\0\0\0\0", 4);
    mmioAscend(*file, fact, 0);
    MMCKINFO data;
    data.ckid = FourCC("data");
    mmioCreateChunk(*file, data, 0);
    mmioWrite(*file, "pcm!", 4);
    mmioAscend(*file, data, 0);
    ASSERT_EQ(mmioAscend(*file, riff, 0), 0u);

    // Back to the start: find the form, then the fact chunk behind the odd-sized one.
    ASSERT_EQ(mmioSeek(*file, 0, Origin::Set), 0);
    MMCKINFO form;
    form.fccType = FourCC("AVI ");
    EXPECT_EQ(mmioDescend(*file, form, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
    ASSERT_EQ(mmioSeek(*file, 0, Origin::Set), 0);
    form.fccType = FourCC("WAVE");
    ASSERT_EQ(mmioDescend(*file, form, nullptr, MMIO_FINDRIFF), 0u);
    EXPECT_EQ(form.dwDataOffset, 8);
    MMCKINFO found;
    found.ckid = FourCC("fact");
    ASSERT_EQ(mmioDescend(*file, found, &form, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(found.dwDataOffset, 12 + 10 + 8);
    EXPECT_EQ(found.cksize, 4u);
    ASSERT_EQ(mmioWrite(*file, "\x2A\0\0\0", 4), 4);
    found.dwFlags |= MMIO_DIRTY;
    ASSERT_EQ(mmioAscend(*file, found, 0), 0u);
    ASSERT_EQ(mmioAscend(*file, form, 0), 0u);
    ASSERT_EQ(mmioClose(file, 0), 0u);

    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 12u + 10 + 12 + 12);
    EXPECT_EQ(bytes.substr(22, 12), "fact" + Le32(4) + Le32(42));
    EXPECT_EQ(bytes.substr(34), "data" + Le32(4) + "pcm!");
    EXPECT_EQ(bytes.substr(4, 4), Le32(38));
}

TEST(Mmio, HostileSizesEndTheSearchWithoutReadingPastTheFile)
{
    const auto dir = testsupport::TempDir("mmio_hostile");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"huge_first_chunk", "RIFF" + Le32(100) + "WAVE" + "fmt " + Le32(0xFFFFFFF0u) + "abcd"},
        {"truncated_header", "RIFF" + Le32(100) + "WAVE" + "fmt "},
        {"riff_size_beyond_file", "RIFF" + Le32(0xFFFFFFFFu) + "WAVE" + "LIST" + Le32(4) + "INFO"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        WriteFile(path, c.bytes);
        HMMIO file = mmioOpen(path.wstring(), MMIO_READ);
        ASSERT_TRUE(file) << c.name;
        MMCKINFO form;
        form.fccType = FourCC("WAVE");
        if (mmioDescend(*file, form, nullptr, MMIO_FINDRIFF) == 0) {
            MMCKINFO chunk;
            chunk.ckid = FourCC("data");
            EXPECT_EQ(mmioDescend(*file, chunk, &form, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND) << c.name;
        }
        EXPECT_EQ(mmioWrite(*file, "x", 1), -1) << "read-only handle";
        mmioClose(file, 0);
        EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
    }
    EXPECT_FALSE(mmioOpen((dir / "missing").wstring(), MMIO_READ));
    EXPECT_FALSE(mmioOpen((dir / "empty").wstring(), MMIO_READWRITE)) << "existing files are never opened to write";
}
