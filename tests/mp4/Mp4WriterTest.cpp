// The MP4 writer on its own: a stopped run still leaves a whole, playable file; the layout
// follows an interleaved input's order, so its samples are copied in long runs.

#include "FileSizeLimit.h"
#include "MediaProbe.h"
#include "Mp4Samples.h"
#include "mp4/DecMP4.h"
#include "mp4/EncMP4.h"
#include "mp4/Mp4Errors.h"
#include "mp4/Mp4Layouts.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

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

namespace {

std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every sample of every track of a written file as (offset, seconds, track), in file order.
struct CPlaced {
    int64_t offset;
    double seconds;
    size_t track;
};
std::vector<CPlaced> InFileOrder(const CMp4Movie& movie)
{
    std::vector<CPlaced> placed;
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        for (const CMp4Sample& s : movie.tracks[t].samples) {
            placed.push_back({s.offset, static_cast<double>(s.dts) / movie.tracks[t].timescale, t});
        }
    }
    std::sort(placed.begin(), placed.end(), [](const CPlaced& a, const CPlaced& b) { return a.offset < b.offset; });
    return placed;
}

// Interleaved inputs of two writers, copied whole: the output's samples lie in the input's
// order, so the media is one run copied in one call (one kernel copy, or where the system
// offers none the try and one read), and the media bytes are the input's own.
TEST(Mp4Writer, SamplesBackToBackInTheInputAreCopiedInOneRun)
{
    for (const char* name : {"mp4/moov_end.mp4", "mp4/gst_mp4mux.mp4"}) {
        SCOPED_TRACE(name);
        CDecMP4 reader;
        ASSERT_EQ(reader.Open(Wide(Fixture(name))), 0);
        COutMovie movie;
        size_t failed = 0;
        std::string why;
        ASSERT_EQ(BuildLink({&reader.Movie()}, movie, failed, why), 0);
        const auto out = testsupport::TempDir("mp4_writer_run") / "out.mp4";
        CStopAfter progress(1 << 30);
        const uint64_t before = clipwerk::io::CFileReader::ReadCalls();
        const CWriteResult result = WriteMovie(movie, {&reader.File()}, Wide(out), progress);
        ASSERT_EQ(result.code, 0);
        EXPECT_LE(clipwerk::io::CFileReader::ReadCalls() - before, 2u);

        CDecMP4 written;
        ASSERT_EQ(written.Open(Wide(out)), 0);
        const std::vector<CPlaced> in = InFileOrder(reader.Movie());
        const std::vector<CPlaced> got = InFileOrder(written.Movie());
        ASSERT_EQ(got.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(got[i].track, in[i].track) << i;
            EXPECT_EQ(got[i].offset - got[0].offset, in[i].offset - in[0].offset) << i;
        }
        const std::string inBytes = Slurp(Fixture(name));
        const std::string outBytes = Slurp(out);
        const auto length = static_cast<size_t>(outBytes.size() - static_cast<size_t>(got[0].offset));
        EXPECT_EQ(outBytes.substr(static_cast<size_t>(got[0].offset)), inBytes.substr(static_cast<size_t>(in[0].offset), length));
        testsupport::Mp4TestMovie a;
        testsupport::Mp4TestMovie b;
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(Fixture(name), a));
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(out, b));
        ASSERT_EQ(a.tracks.size(), b.tracks.size());
        for (size_t t = 0; t < a.tracks.size(); ++t) {
            EXPECT_EQ(a.tracks[t].md5, b.tracks[t].md5) << t;
            EXPECT_EQ(a.tracks[t].dts, b.tracks[t].dts) << t;
        }
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
    }
}

// One track taken from an interleaved input: its samples follow one another in the output
// whatever lies between them in the input, so its chunks are half a second long, not a chunk
// per gap of the input.
TEST(Mp4Writer, ATrackTakenAloneKeepsHalfSecondChunks)
{
    for (const bool video : {true, false}) {
        SCOPED_TRACE(video ? "pictures" : "sound");
        CDecMP4 reader;
        ASSERT_EQ(reader.Open(Wide(Fixture("mp4/moov_end.mp4"))), 0);
        COutMovie movie;
        ASSERT_EQ(BuildSeparation(reader.Movie(), video, movie), 0);
        const auto out = testsupport::TempDir("mp4_writer_alone") / "out.mp4";
        CStopAfter progress(1 << 30);
        ASSERT_EQ(WriteMovie(movie, {&reader.File()}, Wide(out), progress).code, 0);
        const std::string bytes = Slurp(out);
        const size_t stco = bytes.find("stco");
        ASSERT_NE(stco, std::string::npos);
        const auto* count = reinterpret_cast<const uint8_t*>(bytes.data() + stco + 8);
        const uint32_t chunks = uint32_t{count[0]} << 24 | uint32_t{count[1]} << 16 | uint32_t{count[2]} << 8 | count[3];
        EXPECT_LE(chunks, 5u);   // 2 s, the sound a little longer
        testsupport::Mp4TestMovie a;
        testsupport::Mp4TestMovie b;
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(Fixture("mp4/moov_end.mp4"), a));
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(out, b));
        ASSERT_EQ(b.tracks.size(), 1u);
        EXPECT_EQ(b.tracks[0].md5, a.tracks[video ? 0 : 1].md5);
    }
}

// A made-up input (bytes that differ everywhere) whose tracks take the headers of a real
// file: 20 s of pictures of pictureBytes each, stored first, then 20 s of sound frames.
struct CMadeUpInput {
    CDecMP4 headers;
    clipwerk::io::CFileReader file;
    std::string bytes;
    COutMovie movie;
};

void MakeUpInput(CMadeUpInput& made, uint32_t pictureBytes, const std::filesystem::path& dir)
{
    ASSERT_EQ(made.headers.Open(Wide(Fixture("mp4/moov_end.mp4"))), 0);
    const CMp4Movie& real = made.headers.Movie();
    made.movie.ftyp = real.ftyp;
    made.movie.timescale = real.timescale;
    int64_t offset = 0;
    for (size_t t = 0; t < 2; ++t) {
        const CMp4Track& in = real.tracks.at(t);
        const bool video = in.kind == TrackKind::Video;
        COutTrack track;
        track.header = &in;
        track.trackId = in.trackId;
        track.sources = {{0, 0}};
        const int64_t step = video ? in.timescale / 10 : 1024;
        const uint32_t size = video ? pictureBytes : 100;
        for (int64_t dts = 0; dts < int64_t{in.timescale} * 20; dts += step) {
            CMp4Sample s;
            s.offset = offset;
            s.dts = dts;
            s.sizeKey = size | (!video || dts % (int64_t{in.timescale}) == 0 ? CMp4Sample::kKeyBit : 0);
            track.samples.push_back(s);
            offset += size;
        }
        track.lastDuration = static_cast<uint32_t>(step);
        made.movie.tracks.push_back(track);
    }
    made.bytes.resize(static_cast<size_t>(offset));
    uint32_t x = 1;
    for (char& c : made.bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    std::ofstream(dir / "input.bin", std::ios::binary) << made.bytes;
    ASSERT_EQ(made.file.Open(Wide(dir / "input.bin")), 0);
}

// The output's samples hold the input's bytes of the same samples, track by track.
void ExpectSameSampleBytes(const CMadeUpInput& made, const std::filesystem::path& out, const CMp4Movie& written)
{
    const std::string bytes = Slurp(out);
    ASSERT_EQ(written.tracks.size(), made.movie.tracks.size());
    for (size_t t = 0; t < written.tracks.size(); ++t) {
        const auto& got = written.tracks[t].samples;
        const auto& want = made.movie.tracks[t].samples;
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(bytes.substr(static_cast<size_t>(got[i].offset), got[i].Size()),
                      made.bytes.substr(static_cast<size_t>(want[i].offset), want[i].Size()))
                << t << " " << i;
        }
    }
}

// An input that stores one track after the other: following its order would put all the
// pictures before all the sound, so the output takes turns by time, no sample more than
// 2.5 s behind one before it in the file.
TEST(Mp4Writer, TracksStoredOneAfterTheOtherAreInterleavedByTime)
{
    const auto dir = testsupport::TempDir("mp4_writer_stored_apart");
    CMadeUpInput made;
    MakeUpInput(made, 500, dir);
    const auto out = dir / "out.mp4";
    CStopAfter progress(1 << 30);
    const CWriteResult result = WriteMovie(made.movie, {&made.file}, Wide(out), progress);
    ASSERT_EQ(result.code, 0);
    CDecMP4 written;
    ASSERT_EQ(written.Open(Wide(out)), 0);
    double latest = 0;
    size_t switches = 0;
    const std::vector<CPlaced> placed = InFileOrder(written.Movie());
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_LE(latest - placed[i].seconds, 2.5) << i;
        latest = std::max(latest, placed[i].seconds);
        switches += i > 0 && placed[i].track != placed[i - 1].track ? 1 : 0;
    }
    EXPECT_GE(switches, 15u);
    ExpectSameSampleBytes(made, out, written.Movie());
}

// The copies the writer joins still fail as what they are: an input cut short while it is
// copied is a read failure, a full disk a write failure, and neither leaves an output.
TEST(Mp4Writer, AJoinedCopyThatFailsIsAReadOrAWriteFailureAndLeavesNoOutput)
{
    for (const bool inputCut : {true, false}) {
        SCOPED_TRACE(inputCut ? "input cut short" : "disk full");
        const auto dir = testsupport::TempDir("mp4_writer_failures");
        CMadeUpInput made;
        MakeUpInput(made, 40000, dir);
        made.movie.tracks.resize(1);   // the pictures alone: every read is a joined kernel copy
        if (inputCut) {
            std::filesystem::resize_file(dir / "input.bin", 3u << 20);   // inside the pictures' run
        }
        const auto out = dir / "out.mp4";
        CStopAfter progress(1 << 30);
        CWriteResult result;
        {
            const testsupport::CFileSizeLimit limit(inputCut ? (uint64_t{1} << 40) : (uint64_t{5} << 20));
            result = WriteMovie(made.movie, {&made.file}, Wide(out), progress);
        }
        EXPECT_EQ(result.code, inputCut ? kMp4ReadFailed : kMp4WriteFailed);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    }
}

} // namespace
