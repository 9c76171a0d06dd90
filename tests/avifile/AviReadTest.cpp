#include "avifile/AviFile.h"
#include "avifile/AviFileImpl.h"
#include "tests/support/MediaProbe.h"
#include "RiffBuilder.h"
#include "TestAvi.h"

#include <gtest/gtest.h>

using namespace clipwerk::avifile;
using namespace avitest;

namespace {

std::filesystem::path Put(const std::string& test, const Bytes& bytes, const std::string& name = "in.avi")
{
    const auto path = testsupport::TempDir("avifile_" + test) / name;
    WriteBytes(path, bytes);
    return path;
}

struct Opened {
    PAVIFILE file;
    PAVISTREAM video;
    PAVISTREAM audio;
};

AviResult OpenTest(const std::filesystem::path& path, Opened& o)
{
    const AviResult r = AVIFileOpen(o.file, path.wstring(), OF_SHARE_DENY_NONE);
    if (r != AVIERR_OK) {
        return r;
    }
    AVIFileGetStream(o.file, o.video, streamtypeVIDEO, 0);
    AVIFileGetStream(o.file, o.audio, streamtypeAUDIO, 0);
    return AVIERR_OK;
}

// Reads one sample the way the media layer does: size first, then the data.
Bytes ReadSample(const PAVISTREAM& s, int64_t n)
{
    int64_t bytes = -1;
    int64_t samples = -1;
    EXPECT_EQ(AVIStreamRead(s, n, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 1);
    Bytes data(static_cast<size_t>(bytes));
    if (bytes > 0) {
        EXPECT_EQ(AVIStreamRead(s, n, AVISTREAMREAD_CONVENIENT, data.data(), bytes, &bytes, &samples), AVIERR_OK);
    }
    return data;
}

std::vector<Bytes> AllFrames(const PAVISTREAM& s)
{
    std::vector<Bytes> frames;
    for (int64_t n = AVIStreamStart(s); n < AVIStreamEnd(s); ++n) {
        frames.push_back(ReadSample(s, n));
    }
    return frames;
}

// The whole stream through convenient reads into a buffer of the given capacity.
Bytes AllBytes(const PAVISTREAM& s, int64_t capacity)
{
    Bytes all;
    Bytes buffer(static_cast<size_t>(capacity));
    int64_t pos = AVIStreamStart(s);
    for (;;) {
        int64_t bytes = 0;
        int64_t samples = 0;
        if (AVIStreamRead(s, pos, AVISTREAMREAD_CONVENIENT, buffer.data(), capacity, &bytes, &samples) != AVIERR_OK ||
            bytes == 0) {
            break;
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + bytes);
        pos += samples;
    }
    return all;
}

std::vector<Bytes> ExpectedFrames()
{
    std::vector<Bytes> frames;
    for (size_t i = 0; i < TestAvi::frameSizes.size(); ++i) {
        frames.push_back(TestAvi::Frame(i));
    }
    return frames;
}

struct IndexCase {
    const char* name;
    IndexKind kind;
    bool recLists;
    bool junkInMovi;
    IndexSource expectSource;
    bool keysKnown; // false: a rebuilt index knows no key flags, every frame counts as key
};

class AviIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(AviIndexTest, ReadsEveryFrameAndTheAudioWhateverTheIndex)
{
    const IndexCase& c = GetParam();
    const auto path = Put(std::string("index_") + c.name, BuildAvi(c.kind, c.recLists, c.junkInMovi));
    Opened o;
    ASSERT_EQ(OpenTest(path, o), AVIERR_OK);
    ASSERT_TRUE(o.video && o.audio);
    EXPECT_EQ(o.file->parsed.indexSource, c.expectSource);
    EXPECT_EQ(o.file->parsed.idx1Absolute, c.kind == IndexKind::Idx1Absolute);

    EXPECT_EQ(AVIStreamLength(o.video), 6);
    EXPECT_EQ(AllFrames(o.video), ExpectedFrames());
    for (int64_t n = 0; n < 6; ++n) {
        const bool key = c.keysKnown ? static_cast<bool>(TestAvi::frameKeys[static_cast<size_t>(n)]) : true;
        EXPECT_EQ(AVIStreamIsKeyFrame(o.video, n), key) << "frame " << n;
    }

    EXPECT_EQ(AVIStreamLength(o.audio), 10); // 20 bytes of 2-byte samples
    EXPECT_EQ(AllBytes(o.audio, 4000), TestAvi::AllAudio());
    EXPECT_EQ(AllBytes(o.audio, 2), TestAvi::AllAudio()); // one sample at a time
    AVISTREAMINFO info;
    ASSERT_EQ(AVIStreamInfo(o.audio, info), AVIERR_OK);
    EXPECT_EQ(info.szName, L"Sound");
    EXPECT_EQ(info.dwSampleSize, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AviIndexTest,
    ::testing::Values(IndexCase{"Idx1Relative", IndexKind::Idx1Relative, false, false, IndexSource::Idx1, true},
                      IndexCase{"Idx1Absolute", IndexKind::Idx1Absolute, false, false, IndexSource::Idx1, true},
                      IndexCase{"Idx1WithRecLists", IndexKind::Idx1Relative, true, true, IndexSource::Idx1, true},
                      IndexCase{"Missing", IndexKind::Missing, false, true, IndexSource::Scan, false},
                      IndexCase{"MissingWithRecLists", IndexKind::Missing, true, false, IndexSource::Scan, false},
                      IndexCase{"Damaged", IndexKind::Damaged, false, false, IndexSource::Scan, false},
                      IndexCase{"OpenDml", IndexKind::OpenDml, false, false, IndexSource::OpenDml, true},
                      IndexCase{"OpenDmlRecLists", IndexKind::OpenDml, true, false, IndexSource::OpenDml, true},
                      IndexCase{"OpenDmlBroken", IndexKind::OpenDmlBroken, false, false, IndexSource::Scan, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviRead, SampleReadsFollowTheServiceRules)
{
    const auto path = Put("reads", BuildAvi(IndexKind::Idx1Relative));
    Opened o;
    ASSERT_EQ(OpenTest(path, o), AVIERR_OK);
    int64_t bytes = -1;
    int64_t samples = -1;
    Bytes buffer(64);

    // A zero-byte (drop) frame is one sample of no bytes.
    ASSERT_EQ(AVIStreamRead(o.video, 1, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(samples, 1);
    // A buffer too small for the frame is refused with the size needed.
    EXPECT_EQ(AVIStreamRead(o.video, 3, 1, buffer.data(), 11, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
    EXPECT_EQ(bytes, 12);
    EXPECT_EQ(samples, 0);
    // Outside the stream: nothing, without error.
    for (int64_t at : {int64_t{-1}, int64_t{6}, int64_t{1000}}) {
        EXPECT_EQ(AVIStreamRead(o.video, at, AVISTREAMREAD_CONVENIENT, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(samples, 0);
    }

    // Audio: the convenient read gives the rest of the chunk holding the start sample...
    const Bytes all = TestAvi::AllAudio();
    ASSERT_EQ(AVIStreamRead(o.audio, 1, AVISTREAMREAD_CONVENIENT, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + bytes), Bytes(all.begin() + 2, all.begin() + 6));
    // ...limited by the buffer, in whole samples...
    ASSERT_EQ(AVIStreamRead(o.audio, 5, AVISTREAMREAD_CONVENIENT, buffer.data(), 7, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(AVIStreamRead(o.audio, 5, AVISTREAMREAD_CONVENIENT, buffer.data(), 1, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
    // ...and a counted read runs across chunk boundaries.
    ASSERT_EQ(AVIStreamRead(o.audio, 2, 5, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 5);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + bytes), Bytes(all.begin() + 4, all.begin() + 14));
    ASSERT_EQ(AVIStreamRead(o.audio, 8, 50, nullptr, 0, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 2); // clipped to the stream's end
    EXPECT_EQ(bytes, 4);
}

TEST(AviRead, FindSampleLocatesKeyFramesAndNonEmptyFrames)
{
    const auto path = Put("find", BuildAvi(IndexKind::Idx1Relative));
    Opened o;
    ASSERT_EQ(OpenTest(path, o), AVIERR_OK);
    struct Case {
        int64_t pos;
        uint32_t flags;
        int64_t expect;
    };
    const Case cases[] = {
        {0, FIND_KEY | FIND_PREV, 0},  {2, FIND_KEY | FIND_PREV, 0},  {3, FIND_KEY | FIND_PREV, 3},
        {5, FIND_KEY | FIND_PREV, 3},  {99, FIND_KEY | FIND_PREV, 3}, {1, FIND_KEY | FIND_NEXT, 3},
        {4, FIND_KEY | FIND_NEXT, -1}, {-5, FIND_KEY | FIND_PREV, -1}, {1, FIND_ANY | FIND_PREV, 0},
        {1, FIND_ANY | FIND_NEXT, 2},  {4, FIND_KEY | FIND_FROM_START, 0}, {3, FIND_FORMAT | FIND_PREV, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AVIStreamFindSample(o.video, c.pos, c.flags), c.expect) << c.pos << " flags " << c.flags;
    }
    // Every audio sample is a key frame.
    EXPECT_EQ(AVIStreamFindSample(o.audio, 7, FIND_KEY | FIND_PREV), 7);
}

TEST(AviRead, FileAndStreamQueriesDescribeTheFile)
{
    const auto path = Put("queries", BuildAvi(IndexKind::Idx1Relative));
    Opened o;
    ASSERT_EQ(OpenTest(path, o), AVIERR_OK);
    AVIFILEINFO fi;
    ASSERT_EQ(AVIFileInfo(o.file, fi), AVIERR_OK);
    EXPECT_EQ(fi.dwStreams, 2u);
    EXPECT_EQ(fi.dwWidth, 16u);
    EXPECT_EQ(fi.dwRate, 10u);
    EXPECT_EQ(fi.dwLength, 6u);

    PAVISTREAM s;
    EXPECT_EQ(AVIFileGetStream(o.file, s, 0, 1), AVIERR_OK); // any type, index 1: the audio
    AVISTREAMINFO info;
    ASSERT_EQ(AVIStreamInfo(s, info), AVIERR_OK);
    EXPECT_EQ(info.fccType, streamtypeAUDIO);
    EXPECT_EQ(AVIFileGetStream(o.file, s, streamtypeAUDIO, 1), AVIERR_NODATA);
    EXPECT_FALSE(s);
    EXPECT_EQ(AVIFileGetStream(o.file, s, 0, 2), AVIERR_NODATA);

    ASSERT_EQ(AVIStreamInfo(o.video, info), AVIERR_OK);
    EXPECT_EQ(info.dwRate, 10u);
    EXPECT_EQ(info.dwScale, 1u);
    EXPECT_EQ(info.dwSuggestedBufferSize, 12u); // the largest frame, not what the header says
    EXPECT_EQ(info.fccHandler, MakeFourCC("TEST"));

    int64_t size = 0;
    ASSERT_EQ(AVIStreamReadFormat(o.video, 0, nullptr, &size), AVIERR_OK);
    EXPECT_EQ(size, 40);
    std::vector<uint8_t> format;
    ASSERT_EQ(AVIStreamReadFormat(o.audio, 0, format), AVIERR_OK);
    EXPECT_EQ(format, WaveFormat(1, 1, 8000, 2, 16));
    WAVEFORMATEX wf;
    ASSERT_TRUE(ParseWaveFormat(format.data(), format.size(), wf));
    EXPECT_EQ(wf.nSamplesPerSec, 8000u);
    EXPECT_EQ(wf.nBlockAlign, 2);
}

TEST(AviRead, OpenRefusesWhatItCannotRead)
{
    PAVIFILE f;
    const auto dir = testsupport::TempDir("avifile_refuse");
    EXPECT_EQ(AVIFileOpen(f, (dir / "missing.avi").wstring(), OF_READ), AVIERR_FILEOPEN);
    EXPECT_EQ(AVIFileOpen(f, dir.wstring(), OF_READ), AVIERR_FILEOPEN); // a folder
    WriteBytes(dir / "text.avi", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'});
    EXPECT_EQ(AVIFileOpen(f, (dir / "text.avi").wstring(), OF_READ), AVIERR_BADFORMAT);
    WriteBytes(dir / "ok.avi", BuildAvi(IndexKind::Idx1Relative));
    EXPECT_EQ(AVIFileOpen(f, (dir / "ok.avi").wstring(), OF_WRITE), AVIERR_UNSUPPORTED); // never changed in place
    EXPECT_FALSE(f);
}

// Each mutation of a good file must give a clean result: a refusal, or a file whose reads
// stay inside it.
struct Mutation {
    const char* name;
    IndexKind kind;
    void (*apply)(Bytes&);
    AviResult expectOpen;
    IndexSource expectSource;
    int64_t expectFrames;
};

class AviHostileTest : public ::testing::TestWithParam<Mutation> {};

TEST_P(AviHostileTest, GivesACleanResult)
{
    const Mutation& m = GetParam();
    Bytes bytes = BuildAvi(m.kind);
    m.apply(bytes);
    const auto path = Put(std::string("hostile_") + m.name, bytes);
    Opened o;
    ASSERT_EQ(OpenTest(path, o), m.expectOpen);
    if (m.expectOpen != AVIERR_OK) {
        EXPECT_FALSE(o.file);
        return;
    }
    EXPECT_EQ(o.file->parsed.indexSource, m.expectSource);
    ASSERT_TRUE(o.video);
    EXPECT_EQ(AVIStreamLength(o.video), m.expectFrames);
    const std::vector<Bytes> frames = AllFrames(o.video);
    const std::vector<Bytes> expected = ExpectedFrames();
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], expected[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviHostileTest,
    ::testing::Values(
        Mutation{"HugeHdrlSize", IndexKind::Idx1Relative, [](Bytes& b) { Set32(b, Find(b, "LIST") + 4, 0xFFFFFFF0u); },
                 AVIERR_BADFORMAT, IndexSource::None, 0},
        Mutation{"HugeStrhSize", IndexKind::Idx1Relative, [](Bytes& b) { Set32(b, Find(b, "strh") + 4, 0xFFFFFFF0u); },
                 AVIERR_BADFORMAT, IndexSource::None, 0},
        Mutation{"ShortStrh", IndexKind::Idx1Relative, [](Bytes& b) { Set32(b, Find(b, "strh") + 4, 20); },
                 AVIERR_BADFORMAT, IndexSource::None, 0},
        Mutation{"NotAvi", IndexKind::Idx1Relative, [](Bytes& b) { b[8] = 'X'; }, AVIERR_BADFORMAT, IndexSource::None, 0},
        Mutation{"RiffSizeZero", IndexKind::Idx1Relative, [](Bytes& b) { Set32(b, 4, 0); }, AVIERR_OK, IndexSource::Idx1, 6},
        Mutation{"RiffSizeHuge", IndexKind::Idx1Relative, [](Bytes& b) { Set32(b, 4, 0xFFFFFFF0u); }, AVIERR_OK,
                 IndexSource::Idx1, 6},
        Mutation{"HugeIdx1Size", IndexKind::Idx1Relative, [](Bytes& b) { Set32(b, Find(b, "idx1") + 4, 0x7FFFFFF0u); },
                 AVIERR_OK, IndexSource::Scan, 6},
        Mutation{"Idx1EntryPastTheEnd", IndexKind::Idx1Relative,
                 [](Bytes& b) { Set32(b, Find(b, "idx1") + 8 + 16 * 4 + 12, 0x7FFFFFF0u); }, AVIERR_OK,
                 IndexSource::Scan, 6},
        Mutation{"Idx1WrongInTheMiddle", IndexKind::Idx1Relative,
                 [](Bytes& b) { Set32(b, Find(b, "idx1") + 8 + 16 * 4 + 8, clipwerk::io::GetLE32(b.data() + Find(b, "idx1") + 8 + 16 * 4 + 8) + 2); },
                 AVIERR_OK, IndexSource::Scan, 6},
        Mutation{"Idx1ForUnknownStream", IndexKind::Idx1Relative,
                 [](Bytes& b) { b[Find(b, "idx1") + 8] = '7'; }, AVIERR_OK, IndexSource::Idx1, 6},
        Mutation{"ChunkRunningPastTheEnd", IndexKind::Missing,
                 [](Bytes& b) {
                     const size_t v3 = Find(b, "00dc", Find(b, "01wb", Find(b, "01wb", Find(b, "movi")) + 4));
                     Set32(b, Find(b, "00dc", v3 + 4) + 4, 0xFFFFFF00u);
                 },
                 AVIERR_OK, IndexSource::Scan, 3},
        Mutation{"ChunkIndexCountHuge", IndexKind::OpenDml, [](Bytes& b) { Set32(b, Find(b, "ix00") + 12, 0xFFFFFFFFu); },
                 AVIERR_OK, IndexSource::Scan, 6},
        Mutation{"ChunkIndexEntryOfZeros", IndexKind::OpenDml,
                 [](Bytes& b) { std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(Find(b, "ix00") + 8 + 24 + 8), 8, 0); },
                 AVIERR_OK, IndexSource::Scan, 6},
        Mutation{"ChunkIndexBasePastTheEnd", IndexKind::OpenDml,
                 [](Bytes& b) { clipwerk::io::PutLE64(b.data() + Find(b, "ix00") + 20, 1ull << 40); }, AVIERR_OK,
                 IndexSource::Scan, 6},
        Mutation{"SuperIndexCountHuge", IndexKind::OpenDml, [](Bytes& b) { Set32(b, Find(b, "indx") + 12, 0x10000000u); },
                 AVIERR_OK, IndexSource::Scan, 6},
        Mutation{"SuperIndexTwiceTheSameChunk", IndexKind::OpenDml,
                 [](Bytes& b) {
                     const size_t e = Find(b, "indx") + 8 + 24;
                     std::copy(b.begin() + static_cast<std::ptrdiff_t>(e), b.begin() + static_cast<std::ptrdiff_t>(e + 8),
                               b.begin() + static_cast<std::ptrdiff_t>(e + 16));
                 },
                 AVIERR_OK, IndexSource::Scan, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviRead, EveryTruncationOpensCleanlyOrIsRefused)
{
    for (IndexKind kind : {IndexKind::Idx1Relative, IndexKind::OpenDml}) {
        const Bytes full = BuildAvi(kind, kind == IndexKind::OpenDml);
        const size_t hdrlEnd = Find(full, "JUNK", Find(full, "strn")); // the top-level JUNK after hdrl
        const auto dir = testsupport::TempDir("avifile_truncated");
        const std::vector<Bytes> expected = ExpectedFrames();
        for (size_t size = 0; size < full.size(); ++size) {
            const auto path = dir / "cut.avi";
            WriteBytes(path, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)));
            Opened o;
            const AviResult r = OpenTest(path, o);
            if (size < hdrlEnd) {
                EXPECT_NE(r, AVIERR_OK) << "cut at " << size;
                continue;
            }
            ASSERT_EQ(r, AVIERR_OK) << "cut at " << size;
            const std::vector<Bytes> frames = AllFrames(o.video);
            ASSERT_LE(frames.size(), expected.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                ASSERT_EQ(frames[i], expected[i]) << "cut at " << size << ", frame " << i;
            }
            const Bytes audio = AllBytes(o.audio, 4000);
            const Bytes all = TestAvi::AllAudio();
            ASSERT_LE(audio.size(), all.size());
            EXPECT_TRUE(std::equal(audio.begin(), audio.end(), all.begin())) << "cut at " << size;
        }
    }
}

TEST(AviRead, StreamPriorityAndManyStreamsAreKept)
{
    // Three video streams and two audio streams; each stream has its own chunk numbers.
    CRiffBuilder b;
    b.Open("RIFF", "AVI ");
    b.Open("LIST", "hdrl");
    b.Chunk("avih", Le32({0, 0, 0, 0, 1, 0, 5, 0, 8, 8, 0, 0, 0, 0}));
    const char* types[] = {"vids", "auds", "vids", "auds", "vids"};
    const uint16_t priorities[] = {2, 0, 1, 0, 1};
    for (int i = 0; i < 5; ++i) {
        b.Open("LIST", "strl");
        b.Chunk("strh", Strh(types[i], "TEST", 1, 10 + static_cast<uint32_t>(i), 1, 0, priorities[i]));
        b.Chunk("strf", types[i][0] == 'v' ? BitmapInfo(8, 8, "TEST") : WaveFormat(0x55, 1, 8000, 1, 0));
        b.Close();
    }
    b.Close();
    b.Open("LIST", "movi");
    const char* ids[] = {"00dc", "01wb", "02dc", "03wb", "04dc"};
    for (int i = 0; i < 5; ++i) {
        b.Chunk(ids[i], Payload(static_cast<size_t>(i + 1), i));
    }
    b.Close();
    b.Close();
    const auto path = Put("many", b.bytes);
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
    for (int i = 0; i < 5; ++i) {
        PAVISTREAM s;
        ASSERT_EQ(AVIFileGetStream(f, s, 0, i), AVIERR_OK);
        AVISTREAMINFO info;
        ASSERT_EQ(AVIStreamInfo(s, info), AVIERR_OK);
        EXPECT_EQ(info.dwRate, 10u + static_cast<uint32_t>(i));
        EXPECT_EQ(info.wPriority, priorities[i]);
        EXPECT_EQ(ReadSample(s, 0), Payload(static_cast<size_t>(i + 1), i));
    }
    PAVISTREAM s;
    ASSERT_EQ(AVIFileGetStream(f, s, streamtypeVIDEO, 2), AVIERR_OK);
    EXPECT_EQ(ReadSample(s, 0), Payload(5, 4));
}

} // namespace

namespace {

// A video stream indexed by a chunk index kept directly in its strl (frame 1 not a key
// frame), optionally with an unindexed audio stream that starts at sample 5.
Bytes StrlIndexedAvi(bool withAudio)
{
    CRiffBuilder b;
    b.Open("RIFF", "AVI ");
    b.Open("LIST", "hdrl");
    b.Chunk("avih", Le32({0, 0, 0, 0, 3, 0, withAudio ? 2u : 1u, 0, 8, 8, 0, 0, 0, 0}));
    b.Open("LIST", "strl");
    b.Chunk("strh", Strh("vids", "TEST", 1, 25, 3, 0));
    b.Chunk("strf", BitmapInfo(8, 8, "TEST"));
    Bytes ix = Le32({0x01000002u, 3, Id("00dc"), 0, 0, 0});
    ix.resize(24 + 3 * 8, 0);
    const size_t indx = b.Chunk("indx", ix) + 8;
    b.Close();
    if (withAudio) {
        b.Open("LIST", "strl");
        Bytes strh = Strh("auds", "\0\0\0\0", 1, 8000, 4, 1);
        clipwerk::io::PutLE32(strh.data() + 28, 5); // dwStart
        b.Chunk("strh", strh);
        b.Chunk("strf", WaveFormat(1, 1, 8000, 1, 8));
        b.Close();
    }
    b.Close();
    const size_t movi = b.Open("LIST", "movi");
    size_t frames[3];
    for (size_t i = 0; i < 3; ++i) {
        frames[i] = b.Chunk("00dc", Payload(4 + i, static_cast<int>(i)));
    }
    if (withAudio) {
        b.Chunk("01wb", Payload(4, 50));
    }
    b.Close();
    b.Close();
    b.Put64At(indx + 12, movi);
    for (size_t i = 0; i < 3; ++i) {
        b.Put32At(indx + 24 + 8 * i, static_cast<uint32_t>(frames[i] + 8 - movi));
        b.Put32At(indx + 28 + 8 * i, static_cast<uint32_t>(4 + i) | (i == 1 ? 0x80000000u : 0));
    }
    return b.bytes;
}

TEST(AviRead, ChunkIndexInTheStreamHeaderIsUsedWhenEveryStreamHasOne)
{
    const std::vector<Bytes> frames = {Payload(4, 0), Payload(5, 1), Payload(6, 2)};
    Opened o;
    ASSERT_EQ(OpenTest(Put("strl_index_video", StrlIndexedAvi(false)), o), AVIERR_OK);
    EXPECT_EQ(o.file->parsed.indexSource, IndexSource::OpenDml);
    EXPECT_EQ(AllFrames(o.video), frames);
    EXPECT_EQ(std::vector<bool>({AVIStreamIsKeyFrame(o.video, 0), AVIStreamIsKeyFrame(o.video, 1),
                                 AVIStreamIsKeyFrame(o.video, 2)}),
              std::vector<bool>({true, false, true}));

    // The audio stream has no index, so the file is read by scanning.
    Opened both;
    ASSERT_EQ(OpenTest(Put("strl_index", StrlIndexedAvi(true)), both), AVIERR_OK);
    EXPECT_EQ(both.file->parsed.indexSource, IndexSource::Scan);
    EXPECT_EQ(AllFrames(both.video), frames);
}

TEST(AviRead, SamplesCountFromTheStreamStart)
{
    Opened o;
    ASSERT_EQ(OpenTest(Put("stream_start", StrlIndexedAvi(true)), o), AVIERR_OK);
    EXPECT_EQ(AVIStreamStart(o.audio), 5);
    EXPECT_EQ(AVIStreamLength(o.audio), 4);
    EXPECT_EQ(AllBytes(o.audio, 100), Payload(4, 50));
    Bytes one(1);
    int64_t bytes = 0;
    int64_t samples = 0;
    ASSERT_EQ(AVIStreamRead(o.audio, 6, 1, one.data(), 1, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(one[0], Payload(4, 50)[1]);
    ASSERT_EQ(AVIStreamRead(o.audio, 4, 1, one.data(), 1, &bytes, &samples), AVIERR_OK);
    EXPECT_EQ(samples, 0); // before the stream's start
    EXPECT_EQ(AVIStreamFindSample(o.audio, 7, FIND_KEY | FIND_PREV), 7);
    EXPECT_EQ(AVIStreamFindSample(o.audio, 2, FIND_KEY | FIND_NEXT), 5);
    EXPECT_EQ(AVIStreamFindSample(o.audio, 9, FIND_KEY | FIND_NEXT), -1);
}

} // namespace
