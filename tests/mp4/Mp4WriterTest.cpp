// The MP4 writer on its own: a stopped run still leaves a whole, playable file.

#include "MediaProbe.h"
#include "Mp4Samples.h"
#include "mp4/DecMP4.h"
#include "mp4/EncMP4.h"
#include "mp4/Mp4Layouts.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace clipwerk::mp4;
using testsupport::Fixture;

namespace {

class CStopAfter : public CMp4Progress {
public:
    explicit CStopAfter(int chunks) : m_left(chunks) {}
    bool Continue(double) override { return m_left-- > 0; }

private:
    int m_left;
};

std::wstring Wide(const std::filesystem::path& p)
{
    const std::string s = p.string();
    return {s.begin(), s.end()};
}

TEST(Mp4Writer, StoppedRunLeavesAWholeFileWithTheSamplesWrittenSoFar)
{
    for (int chunks : {1, 3, 6}) {
        CDecMP4 reader;
        ASSERT_EQ(reader.Open(Wide(Fixture("mp4/moov_end.mp4"))), 0);
        COutMovie movie;
        size_t failed = 0;
        std::string why;
        ASSERT_EQ(BuildLink({&reader.Movie()}, movie, failed, why), 0);
        const auto out = testsupport::TempDir("mp4_writer_stop") / "out.mp4";
        CStopAfter progress(chunks);
        const CWriteResult result = WriteMovie(movie, {&reader.File()}, Wide(out), progress);
        ASSERT_EQ(result.code, 0);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "") << chunks;
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "") << chunks;
        testsupport::Mp4TestMovie in;
        testsupport::Mp4TestMovie written;
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(Fixture("mp4/moov_end.mp4"), in));
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(out, written)) << chunks;
        size_t total = 0;
        for (const auto& t : written.tracks) {
            const auto& full = in.tracks[t.handler == "vide" ? 0 : 1].md5;
            ASSERT_LE(t.md5.size(), full.size());
            EXPECT_EQ(t.md5, std::vector<std::string>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(t.md5.size())));
            total += t.md5.size();
        }
        EXPECT_GT(total, 0u) << chunks;
        EXPECT_LT(total, in.tracks[0].md5.size() + in.tracks[1].md5.size()) << chunks;
    }
}

} // namespace

namespace {

// A layout past 4 GB, stopped after its first chunk so that only a few bytes are copied: the
// moov already has the 64-bit offsets and the mdat the 64-bit size the whole file needed.
TEST(Mp4Writer, OffsetsAndTheMediaBoxGrowTo64BitsPastFourGigabytes)
{
    CDecMP4 reader;
    ASSERT_EQ(reader.Open(Wide(Fixture("mp4/moov_end.mp4"))), 0);
    const CMp4Track& video = reader.Movie().tracks.at(0);
    COutMovie movie;
    movie.ftyp = reader.Movie().ftyp;
    movie.timescale = reader.Movie().timescale;
    COutTrack track;
    track.header = &video;
    track.trackId = video.trackId;
    track.sources = {{0, 0}};
    track.samples.push_back(video.samples[0]);
    for (int k = 1; k <= 5; ++k) {
        CMp4Sample big;
        big.dts = int64_t{video.timescale} * k;
        big.sizeKey = 0x40000000u | CMp4Sample::kKeyBit;   // 1 GiB each, never copied here
        track.samples.push_back(big);
    }
    track.lastDuration = 1024;
    movie.tracks.push_back(track);
    EXPECT_GT(PredictedSize(movie), int64_t{5} << 30);

    const auto out = testsupport::TempDir("mp4_writer_co64") / "out.mp4";
    CStopAfter progress(1);
    const CWriteResult result = WriteMovie(movie, {&reader.File()}, Wide(out), progress);
    ASSERT_EQ(result.code, 0);
    ASSERT_TRUE(result.stopped);
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("co64"), std::string::npos);
    EXPECT_EQ(bytes.find("stco"), std::string::npos);
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    EXPECT_EQ(bytes.substr(mdat - 4, 4), std::string("\0\0\0\1", 4));   // size 1: the 64-bit size follows

    CDecMP4 written;
    ASSERT_EQ(written.Open(Wide(out)), 0);
    ASSERT_EQ(written.Movie().tracks.size(), 1u);
    ASSERT_EQ(written.Movie().tracks[0].samples.size(), 1u);
    const CMp4Sample& s = written.Movie().tracks[0].samples[0];
    std::vector<uint8_t> a(s.Size());
    std::vector<uint8_t> b(video.samples[0].Size());
    ASSERT_TRUE(written.File().ReadAt(s.offset, a.data(), a.size()));
    ASSERT_TRUE(reader.File().ReadAt(video.samples[0].offset, b.data(), b.size()));
    EXPECT_EQ(a, b);
}

} // namespace
