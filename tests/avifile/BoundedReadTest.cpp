// Opening files whose sizes claim far more than they hold: the number of reads is bounded
// by the file's size over the reading block (and holes are not read at all), the index
// takes memory for the entries that are there, and a stop ends the opening.
#include "avifile/AviFile.h"
#include "avifile/AviFileImpl.h"
#include "avifile/BlockReader.h"
#include "LargestAllocation.h"
#include "tests/support/MediaProbe.h"
#include "RiffBuilder.h"
#include "TestAvi.h"

#include <gtest/gtest.h>


#include <fcntl.h>
#include <unistd.h>

using namespace clipwerk::avifile;
using namespace avitest;
using clipwerk::io::CFileReader;

namespace {

constexpr int64_t kMiB = 1 << 20;
// Headers, index probes and the streams' first reads: what any small file costs.
constexpr uint64_t kFixedReads = 64;

// The bytes, then zeros up to total: a hole (ftruncate, no disk used) or written zeros.
void PutWithZeros(const std::filesystem::path& path, const Bytes& bytes, int64_t total, bool sparse)
{
    WriteBytes(path, bytes);
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    if (sparse) {
        ASSERT_EQ(ftruncate(fd, total), 0);
    } else {
        const std::vector<uint8_t> zeros(static_cast<size_t>(kMiB), 0);
        for (int64_t at = static_cast<int64_t>(bytes.size()); at < total;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(kMiB, total - at));
            ASSERT_EQ(pwrite(fd, zeros.data(), n, at), static_cast<ssize_t>(n));
            at += static_cast<int64_t>(n);
        }
    }
    close(fd);
}

// A streaming writer's sizes: the RIFF (and the movi list) claim nearly 4 GiB.
Bytes UnfinishedAvi(IndexKind kind)
{
    Bytes b = BuildAvi(kind);
    Set32(b, 4, 0xFFFFFFF0u);
    if (kind == IndexKind::Missing) {
        Set32(b, Find(b, "movi") - 4, 0xFFFFFFF0u);
    }
    return b;
}

Bytes WavWithHugeRiff()
{
    CRiffBuilder b;
    b.Open("RIFF", "WAVE");
    b.Chunk("fmt ", WaveFormat(1, 1, 8000, 2, 16));
    b.Chunk("data", Payload(800, 3));
    b.Close();
    Set32(b.bytes, 4, 0xFFFFFFF0u);
    return b.bytes;
}

// An idx1 that claims 1 GiB; the file holds it, as zeros.
Bytes HugeZeroIdx1()
{
    Bytes b = UnfinishedAvi(IndexKind::Idx1Relative);
    b.resize(Find(b, "idx1") + 4);
    const Bytes size = Le32({1u << 30});
    b.insert(b.end(), size.begin(), size.end());
    return b;
}

struct ZeroCase {
    const char* name;
    Bytes (*build)();
    int64_t total;
    bool sparse;
    IndexSource source;
    int64_t samples; // of the first stream
};

void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.name; }

class ZeroFilledTest : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroFilledTest, OpensWithReadsBoundedByTheFileSize)
{
    const ZeroCase& c = GetParam();
    const auto path = testsupport::TempDir(std::string("avifile_zeros_") + c.name) / "in.avi";
    PutWithZeros(path, c.build(), c.total, c.sparse);

    const uint64_t before = CFileReader::ReadCalls();
    avitest::ResetLargestAllocation();
    PAVIFILE file;
    ASSERT_EQ(AVIFileOpen(file, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
    const uint64_t reads = CFileReader::ReadCalls() - before;
    EXPECT_LE(reads, static_cast<uint64_t>(c.total / static_cast<int64_t>(CBlockReader::kBlockBytes)) + kFixedReads);
    EXPECT_LE(avitest::LargestAllocation(), CBlockReader::kBlockBytes);

    EXPECT_EQ(file->parsed.indexSource, c.source);
    ASSERT_FALSE(file->parsed.streams.empty());
    EXPECT_EQ(file->parsed.streams[0].index.Length(), c.samples);
    // Memory for the entries found, not for what a size field claims.
    for (const ReadStream& s : file->parsed.streams) {
        EXPECT_LE(s.index.HeldBytes(), 64u * 1024u);
    }
    PAVISTREAM video;
    if (AVIFileGetStream(file, video, streamtypeVIDEO, 0) == AVIERR_OK) {
        Bytes last(TestAvi::frameSizes.back());
        int64_t bytes = 0;
        int64_t samples = 0;
        ASSERT_EQ(AVIStreamRead(video, 5, 1, last.data(), static_cast<int64_t>(last.size()), &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(last, TestAvi::Frame(5));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroFilledTest,
    ::testing::Values(
        // 300 MB of hole behind a whole file whose RIFF size says nearly 4 GiB
        ZeroCase{"HoleAfterIndexedAvi", [] { return UnfinishedAvi(IndexKind::Idx1Relative); }, 300 * kMiB, true,
                 IndexSource::Idx1, 6},
        // a preallocated download that stopped: no index, the movi list runs into zeros
        ZeroCase{"HoleAfterUnindexedAvi", [] { return UnfinishedAvi(IndexKind::Missing); }, 300 * kMiB, true,
                 IndexSource::Scan, 6},
        ZeroCase{"WrittenZerosAfterUnindexedAvi", [] { return UnfinishedAvi(IndexKind::Missing); }, 24 * kMiB, false,
                 IndexSource::Scan, 6},
        ZeroCase{"HoleAfterWav", WavWithHugeRiff, 300 * kMiB, true, IndexSource::Wave, 400},
        ZeroCase{"Idx1OfAGibibyteOfZeros", HugeZeroIdx1, 1024 * kMiB + 64 * 1024, true, IndexSource::Scan, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviBoundedRead, AStopEndsTheOpeningOfAFileBeingScanned)
{
    const auto path = testsupport::TempDir("avifile_zeros_stop") / "in.avi";
    PutWithZeros(path, UnfinishedAvi(IndexKind::Missing), 24 * kMiB, false);
    int asked = 0;
    {
        clipwerk::io::CStopCheckScope stop([&] { return ++asked >= 2; });
        const uint64_t before = CFileReader::ReadCalls();
        PAVIFILE file;
        EXPECT_EQ(AVIFileOpen(file, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_USERABORT);
        EXPECT_FALSE(file);
        EXPECT_EQ(asked, 2);
        // Far fewer than the 96 blocks of zeros a whole scan reads.
        EXPECT_LT(CFileReader::ReadCalls() - before, 40u);
    }
    // Without a stop the same file opens.
    PAVIFILE file;
    EXPECT_EQ(AVIFileOpen(file, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
}

} // namespace

namespace {

Bytes ReadAllOf(const PAVISTREAM& s, bool frames, std::vector<Bytes>* each)
{
    Bytes all;
    for (int64_t n = AVIStreamStart(s); n < AVIStreamEnd(s);) {
        int64_t bytes = 0;
        int64_t samples = 0;
        EXPECT_EQ(AVIStreamRead(s, n, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
        Bytes data(static_cast<size_t>(bytes));
        if (bytes > 0) {
            EXPECT_EQ(AVIStreamRead(s, n, AVISTREAMREAD_CONVENIENT, data.data(), bytes, &bytes, &samples), AVIERR_OK);
        }
        if (samples <= 0) {
            break;
        }
        if (frames && each != nullptr) {
            each->push_back(data);
        }
        all.insert(all.end(), data.begin(), data.end());
        n += samples;
    }
    return all;
}

} // namespace

// A download that arrived in pieces: a hole in the middle of an unindexed file, ending in
// the middle of a chunk or at one, costs the chunks it covers and no more.
TEST(AviBoundedRead, AHoleInTheMiddleCostsOnlyTheChunksItCovers)
{
    for (const bool endsInsideAChunk : {true, false}) {
        Bytes b = BuildAvi(IndexKind::Missing);
        const size_t movi = Find(b, "movi");
        const size_t a1 = Find(b, "01wb", Find(b, "01wb", movi) + 4);
        const size_t a2 = Find(b, "01wb", a1 + 4);
        const size_t v3 = Find(b, "00dc", Find(b, "00dc", a1) + 4);
        const size_t holeEnd = endsInsideAChunk ? v3 + 8 + 6 : a2;
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(a1), b.begin() + static_cast<std::ptrdiff_t>(holeEnd), 0);
        const auto path = testsupport::TempDir("avifile_middle_hole") / "in.avi";
        WriteBytes(path, b);

        PAVIFILE file;
        ASSERT_EQ(AVIFileOpen(file, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK) << endsInsideAChunk;
        PAVISTREAM video;
        PAVISTREAM audio;
        ASSERT_EQ(AVIFileGetStream(file, video, streamtypeVIDEO, 0), AVIERR_OK);
        ASSERT_EQ(AVIFileGetStream(file, audio, streamtypeAUDIO, 0), AVIERR_OK);
        std::vector<Bytes> frames;
        ReadAllOf(video, true, &frames);
        EXPECT_EQ(frames, (std::vector<Bytes>{TestAvi::Frame(0), TestAvi::Frame(1), TestAvi::Frame(4), TestAvi::Frame(5)}))
            << endsInsideAChunk;
        Bytes sound = TestAvi::Audio(0);
        const Bytes last = TestAvi::Audio(2);
        sound.insert(sound.end(), last.begin(), last.end());
        EXPECT_EQ(ReadAllOf(audio, false, nullptr), sound) << endsInsideAChunk;
    }
}
