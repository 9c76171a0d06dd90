// Copies of an input that follow one another in the input and in the output are made as one
// kernel call; every other copy stays apart, and every failure is still reported.
#include "io/FileIo.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

using namespace clipwerk::io;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ at every position, so that a copy from the wrong place shows.
std::string Noise(size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

fs::path MakeInput(const fs::path& dir, const std::string& bytes)
{
    const fs::path p = dir / "input.bin";
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// The system calls (copies and reads) that one CopyFrom of size bytes at pos takes, from
// the call to the output's close: the yardstick for the copies joined below, on whatever
// path (kernel copy or buffer) this file system offers.
uint64_t CallsOfOneCopy(const fs::path& dir, const CFileReader& input, int64_t pos, int64_t size)
{
    CFileWriter w;
    EXPECT_EQ(w.Create((dir / "one.bin").wstring()), 0);
    const uint64_t before = CFileReader::ReadCalls();
    EXPECT_TRUE(w.CopyFrom(input, pos, size));
    EXPECT_EQ(w.Close(), 0);
    return CFileReader::ReadCalls() - before;
}

// Every case both ways: by the kernel's copy and through the buffer.
class CopyJoin : public testing::TestWithParam<CFileWriter::CopyWay> {
protected:
    void SetUp() override { CFileWriter::SetCopyWay(GetParam()); }
    void TearDown() override { CFileWriter::SetCopyWay(CFileWriter::CopyWay::Auto); }
};

INSTANTIATE_TEST_SUITE_P(Ways, CopyJoin, testing::Values(CFileWriter::CopyWay::Kernel, CFileWriter::CopyWay::Buffer),
                         [](const testing::TestParamInfo<CFileWriter::CopyWay>& info) {
                             return info.param == CFileWriter::CopyWay::Kernel ? "ByTheKernel" : "ThroughTheBuffer";
                         });

} // namespace

TEST_P(CopyJoin, CopiesThatContinueInInputAndOutputTakeTheCallsOfOneCopy)
{
    const auto dir = testsupport::TempDir("copyjoin_contiguous");
    const std::string bytes = Noise(1 << 20);
    CFileReader input;
    ASSERT_EQ(input.Open(MakeInput(dir, bytes).wstring()), 0);
    const uint64_t whole = CallsOfOneCopy(dir, input, 1000, 200 * 1000);
    const uint64_t small = CallsOfOneCopy(dir, input, 1000, 1000);

    CFileWriter w;
    ASSERT_EQ(w.Create((dir / "out.bin").wstring()), 0);
    ASSERT_TRUE(w.Write("head", 4));
    const uint64_t before = CFileReader::ReadCalls();
    for (int k = 0; k < 200; ++k) {
        ASSERT_TRUE(w.CopyFrom(input, 1000 + k * 1000, 1000)) << k;
        EXPECT_EQ(w.Position(), 4 + (k + 1) * 1000);
    }
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(CFileReader::ReadCalls() - before, whole);
    EXPECT_LT(whole, 200 * small);
    EXPECT_EQ(Slurp(dir / "out.bin"), "head" + bytes.substr(1000, 200 * 1000));
}

// A gap in the input, a write between two copies, another reader of the same file or a copy
// that goes back: each copy is made on its own, and the output holds exactly what was asked.
TEST_P(CopyJoin, CopiesThatDoNotContinueTheOneBeforeStayApart)
{
    const auto dir = testsupport::TempDir("copyjoin_apart");
    const std::string bytes = Noise(1 << 20);
    const fs::path in = MakeInput(dir, bytes);
    CFileReader input;
    CFileReader other;
    ASSERT_EQ(input.Open(in.wstring()), 0);
    ASSERT_EQ(other.Open(in.wstring()), 0);
    const uint64_t small = CallsOfOneCopy(dir, input, 0, 1000);

    CFileWriter w;
    ASSERT_EQ(w.Create((dir / "out.bin").wstring()), 0);
    const uint64_t before = CFileReader::ReadCalls();
    std::string expected;
    ASSERT_TRUE(w.CopyFrom(input, 0, 1000));        // 1
    ASSERT_TRUE(w.CopyFrom(input, 1500, 1000));     // 2: 500 bytes skipped
    ASSERT_TRUE(w.Write("x", 1));
    ASSERT_TRUE(w.CopyFrom(input, 2500, 1000));     // 3: next in the input, not in the output
    ASSERT_TRUE(w.CopyFrom(other, 3500, 1000));     // 4: another reader
    ASSERT_TRUE(w.CopyFrom(input, 3500, 1000));     // 5: back to the first
    ASSERT_TRUE(w.CopyFrom(input, 0, 1000));        // 6: backwards
    expected = bytes.substr(0, 1000) + bytes.substr(1500, 1000) + "x" + bytes.substr(2500, 1000) +
               bytes.substr(3500, 1000) + bytes.substr(3500, 1000) + bytes.substr(0, 1000);
    EXPECT_EQ(w.Position(), static_cast<int64_t>(expected.size()));
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(CFileReader::ReadCalls() - before, 6 * small);
    EXPECT_EQ(Slurp(dir / "out.bin"), expected);
}

// What a joined copy waits for: a patch, a read back and a flush each make it first, so they
// see and keep its bytes.
TEST_P(CopyJoin, APatchOrAReadBackAfterJoinedCopiesSeesTheirBytes)
{
    const auto dir = testsupport::TempDir("copyjoin_patch");
    const std::string bytes = Noise(64 << 10);
    CFileReader input;
    ASSERT_EQ(input.Open(MakeInput(dir, bytes).wstring()), 0);
    CFileWriter w;
    ASSERT_EQ(w.Create((dir / "out.bin").wstring()), 0);
    ASSERT_TRUE(w.CopyFrom(input, 0, 4000));
    ASSERT_TRUE(w.CopyFrom(input, 4000, 4000));
    char back[8] = {};
    ASSERT_EQ(w.ReadBackAt(3996, back, 8), 8);
    EXPECT_EQ(std::string(back, 8), bytes.substr(3996, 8));
    ASSERT_TRUE(w.CopyFrom(input, 8000, 4000));
    ASSERT_TRUE(w.CopyFrom(input, 12000, 4000));
    ASSERT_TRUE(w.WriteAt(11998, "PATCH", 5));   // across the two copies still waiting
    ASSERT_EQ(w.Close(), 0);
    std::string expected = bytes.substr(0, 16000);
    expected.replace(11998, 5, "PATCH");
    EXPECT_EQ(Slurp(dir / "out.bin"), expected);
}

// A joined copy holds at most kMaxJoinedCopy bytes: a run of copies longer than that is
// made in steps, so that a stop asked for between two copies is heard soon.
TEST_P(CopyJoin, ALongRunOfCopiesIsMadeInStepsOfTheMostOneJoinedCopyHolds)
{
    const auto dir = testsupport::TempDir("copyjoin_steps");
    constexpr int64_t kStep = CFileWriter::kMaxJoinedCopy;
    const fs::path in = dir / "input.bin";
    {
        std::ofstream(in, std::ios::binary) << "data";
    }
    fs::resize_file(in, static_cast<uintmax_t>(2 * kStep + (1 << 20)));   // holes read as zeros
    CFileReader input;
    ASSERT_EQ(input.Open(in.wstring()), 0);
    const uint64_t full = CallsOfOneCopy(dir, input, 0, kStep);
    const uint64_t rest = CallsOfOneCopy(dir, input, 0, 1 << 20);
    fs::remove(dir / "one.bin");

    CFileWriter w;
    ASSERT_EQ(w.Create((dir / "out.bin").wstring()), 0);
    const uint64_t before = CFileReader::ReadCalls();
    for (int64_t pos = 0; pos < input.Size(); pos += 1 << 20) {
        ASSERT_TRUE(w.CopyFrom(input, pos, 1 << 20));
    }
    // Two full steps are made by now; the last megabyte still waits.
    EXPECT_EQ(CFileReader::ReadCalls() - before, 2 * full);
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(CFileReader::ReadCalls() - before, 2 * full + rest);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir / "out.bin")), input.Size());
    fs::remove(dir / "out.bin");
}

// Failures: a copy past the input's end fails by itself; an input cut short while a joined
// copy waits fails the call that makes the copy, as a failed read (no write error), and every
// call after it, and the output is not kept; a full disk is a write error at that call.
TEST_P(CopyJoin, AFailedJoinedCopyIsReportedAndLeavesNoOutput)
{
    const auto dir = testsupport::TempDir("copyjoin_errors");
    const std::string bytes = Noise(256 << 10);
    const fs::path in = MakeInput(dir, bytes);
    const fs::path out = dir / "out.bin";
    {
        CFileReader input;
        ASSERT_EQ(input.Open(in.wstring()), 0);
        CFileWriter w;
        ASSERT_EQ(w.Create(out.wstring()), 0);
        ASSERT_TRUE(w.CopyFrom(input, 0, 1000));
        EXPECT_FALSE(w.CopyFrom(input, 1000, input.Size()));   // 1000 bytes past the end
        EXPECT_EQ(w.LastError(), 0);
        EXPECT_FALSE(w.Write("x", 1));
        EXPECT_NE(w.Close(), 0);
        EXPECT_FALSE(fs::exists(out));
    }
    for (const char* next : {"flush", "write", "patch", "close"}) {
        SCOPED_TRACE(next);
        MakeInput(dir, bytes);
        CFileReader input;
        ASSERT_EQ(input.Open(in.wstring()), 0);
        CFileWriter w;
        ASSERT_EQ(w.Create(out.wstring()), 0);
        ASSERT_TRUE(w.Write("head", 4));
        ASSERT_TRUE(w.CopyFrom(input, 0, 100 << 10));
        ASSERT_TRUE(w.CopyFrom(input, 100 << 10, 100 << 10));
        fs::resize_file(in, 150 << 10);   // the input loses the end of the copies waiting
        const std::string step = next;
        if (step == "flush") {
            EXPECT_FALSE(w.Flush());
        } else if (step == "write") {
            EXPECT_FALSE(w.Write("x", 1));
        } else if (step == "patch") {
            EXPECT_FALSE(w.WriteAt(0, "H", 1));
        }
        if (step != "close") {
            EXPECT_EQ(w.LastError(), 0) << "a read failure, not a write failure";
            EXPECT_FALSE(w.CopyFrom(input, 0, 10));
            EXPECT_FALSE(w.Write("x", 1));
        }
        EXPECT_EQ(w.Close(), EIO);
        EXPECT_FALSE(fs::exists(out));
    }
    {
        MakeInput(dir, bytes);
        CFileReader input;
        ASSERT_EQ(input.Open(in.wstring()), 0);
        CFileWriter w;
        ASSERT_EQ(w.Create(out.wstring()), 0);
        ASSERT_TRUE(w.CopyFrom(input, 0, 100 << 10));
        ASSERT_TRUE(w.CopyFrom(input, 100 << 10, 100 << 10));
        {
            const testsupport::CFileSizeLimit full(64 << 10);
            EXPECT_FALSE(w.Flush());
            EXPECT_EQ(w.LastError(), EFBIG);
        }
        EXPECT_FALSE(w.CopyFrom(input, 200 << 10, 10));
        EXPECT_NE(w.Close(), 0);
        EXPECT_FALSE(fs::exists(out));
    }
}
