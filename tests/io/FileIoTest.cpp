#include "io/FileIo.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <set>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <iterator>

using namespace clipwerk::io;

namespace {
std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(FileIo, WriteAtPatchesBothFlushedAndBufferedBytes)
{
    const auto dir = testsupport::TempDir("fileio_patch");
    const std::wstring path = (dir / "out.bin").wstring();
    CFileWriter w;
    ASSERT_EQ(w.Create(path), 0);
    std::string big(5u << 20, 'a'); // larger than the write buffer: goes straight to disk
    ASSERT_TRUE(w.Write(big.data(), big.size()));
    ASSERT_TRUE(w.Write("tail", 4));
    // A patch that straddles what is on disk and what is still buffered.
    ASSERT_TRUE(w.WriteAt(static_cast<int64_t>(big.size()) - 2, "XYZW", 4));
    EXPECT_FALSE(w.WriteAt(w.Position() - 1, "ab", 2)); // past the end
    ASSERT_EQ(w.Close(), 0);
    const std::string got = Slurp(dir / "out.bin");
    ASSERT_EQ(got.size(), big.size() + 4);
    EXPECT_EQ(got.substr(got.size() - 6), "XYZWil");
}

TEST(FileIo, ReaderIsReadOnlyAndBounded)
{
    CFileReader r;
    EXPECT_NE(r.Open(L"/no/such/file"), 0);
    EXPECT_NE(r.Open(L"/tmp"), 0); // a folder is not a file
    // A named pipe without a writer is refused at once instead of blocking the open.
    const auto fifo = testsupport::TempDir("fileio_fifo") / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(r.Open(fifo.wstring()), EINVAL);
    EXPECT_FALSE(r.IsOpen());
    ASSERT_EQ(r.Open(testsupport::Fixture("wav/pcm16.wav").wstring()), 0);
    char head[4];
    ASSERT_TRUE(r.ReadAt(0, head, 4));
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_FALSE(r.ReadAt(r.Size() - 2, head, 4));
    EXPECT_EQ(r.ReadSomeAt(r.Size() - 2, head, 4), 2);
}

// File names are bytes: every sequence comes back as it went in, and two different byte
// names never meet in one wide name.
TEST(FileIo, PathBytesSurviveTheWideRoundTrip)
{
    const std::vector<std::string> names = {
        "plain.avi",
        "\xff\xfe.avi",                 // not UTF-8 at all
        "caf\xe9.wav",                   // Latin-1
        "half\xe6\x97.flv",             // a sequence cut short
        "\xc0\xaf overlong",            // an overlong slash
        "\xed\xa0\x80 surrogate",      // an encoded surrogate
        "\xf4\x8e\xbe\x80 escape",    // valid UTF-8 of the code point a stray byte maps to
        "\xef\xbf\xbd real U+FFFD",
        "\xe5\x8b\x95\xe7\x94\xbb", // valid Japanese
    };
    std::set<std::wstring> seen;
    for (const std::string& name : names) {
        const std::wstring wide = Utf8ToWide(name);
        EXPECT_EQ(WideToUtf8(wide), name);
        EXPECT_TRUE(seen.insert(wide).second) << name;
    }
    EXPECT_EQ(Utf8ToWide("\xe5\x8b\x95"), L"\u52d5");
    EXPECT_EQ(ForDisplay(Utf8ToWide("caf\xe9")), L"caf\uFFFD");
}

// A name shown to people cannot steer the terminal: every control character is shown as
// \xNN, stray bytes as U+FFFD; a whole message keeps its own line breaks.
TEST(FileIo, ControlCharactersOfNamesAreShownEscaped)
{
    struct Row {
        std::string bytes;
        std::wstring name;   // as ForDisplay shows it
        std::wstring text;   // as ForDisplayText shows it
    };
    const std::vector<Row> rows = {
        {"clip.avi", L"clip.avi", L"clip.avi"},
        {"a\x1b[2Jb", L"a\\x1b[2Jb", L"a\\x1b[2Jb"},
        {"line\nfalse", L"line\\x0afalse", L"line\nfalse"},
        {"cr\r\t\x01", L"cr\\x0d\\x09\\x01", L"cr\\x0d\\x09\\x01"},
        {"del\x7f", L"del\\x7f", L"del\\x7f"},
        {"c1\xc2\x9b", L"c1\\x9b", L"c1\\x9b"},        // U+009B, the one-character escape
        {"stray\x9b\xe9", L"stray\uFFFD\uFFFD", L"stray\uFFFD\uFFFD"},
        {"\xe5\x8b\x95 \xc2\xa0", L"\u52d5 \u00a0", L"\u52d5 \u00a0"},   // no control: as it is
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(ForDisplay(Utf8ToWide(row.bytes)), row.name);
        EXPECT_EQ(ForDisplayText(Utf8ToWide(row.bytes)), row.text);
    }
}

TEST(FileIo, Utf8RoundTripAndSameFile)
{
    const std::wstring text = L"動画 file \u00e9 \U0001F3AC";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(ForDisplay(Utf8ToWide("a\xff" "b")), L"a\uFFFDb") << "people see a replacement character";
    const auto fixture = testsupport::Fixture("wav/pcm16.wav");
    EXPECT_TRUE(SameFile(fixture.wstring(), (fixture.parent_path() / "." / "pcm16.wav").wstring()));
    EXPECT_FALSE(SameFile(fixture.wstring(), testsupport::Fixture("wav/pcm8.wav").wstring()));
}
