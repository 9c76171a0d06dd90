// The MP4/MOV reader on files of ffmpeg, GStreamer and hand-built layouts: its index must
// name the very bytes that ffmpeg and a second, independent reading of the tables find.

#include "MediaProbe.h"
#include "Mp4Samples.h"
#include "mp4/DecMP4.h"
#include "mp4/Mp4Errors.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace clipwerk;
using namespace clipwerk::mp4;
using testsupport::Fixture;

namespace {

std::wstring Wide(const std::filesystem::path& p)
{
    const std::string s = p.string();
    return {s.begin(), s.end()};
}

// The hashes of each track's samples as our index locates them.
std::vector<std::vector<std::string>> IndexHashes(const CDecMP4& reader)
{
    std::vector<std::vector<std::string>> all;
    for (const CMp4Track& track : reader.Movie().tracks) {
        std::vector<std::string> hashes;
        for (const CMp4Sample& s : track.samples) {
            std::vector<uint8_t> bytes(s.Size());
            EXPECT_TRUE(reader.File().ReadAt(s.offset, bytes.data(), bytes.size()));
            hashes.push_back(testsupport::Md5Hex(bytes));
        }
        all.push_back(hashes);
    }
    return all;
}

// ffmpeg's packets of the first video or sound stream, every stored one (edit lists ignored).
std::vector<std::string> FfmpegHashes(const std::filesystem::path& file, char kind)
{
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", file.string(), "-map",
                                     std::string("0:") + kind + ":0", "-c", "copy", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(line.substr(line.rfind(',') + 2));
        }
    }
    return hashes;
}

// ffmpeg hands PCM on in packets of many samples: the stream's bytes as one hash.
std::string FfmpegStreamHash(const std::filesystem::path& file, char kind)
{
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", file.string(), "-map",
                                     std::string("0:") + kind + ":0", "-c", "copy", "-f", "md5", "-"});
    return r.out.substr(0, r.out.find('\n')).substr(4);
}

std::string IndexStreamHash(const CDecMP4& reader, const CMp4Track& track)
{
    std::vector<uint8_t> all;
    for (const CMp4Sample& s : track.samples) {
        const size_t at = all.size();
        all.resize(at + s.Size());
        EXPECT_TRUE(reader.File().ReadAt(s.offset, all.data() + at, s.Size()));
    }
    return testsupport::Md5Hex(all);
}

bool IsPcm(uint32_t codec)
{
    for (const char* pcm : {"sowt", "twos", "lpcm", "raw ", "in24", "in32", "fl32", "fl64"}) {
        if (TypeText(codec) == pcm) {
            return true;
        }
    }
    return false;
}

const CMp4Track* FirstOf(const CMp4Movie& movie, TrackKind kind)
{
    for (const CMp4Track& t : movie.tracks) {
        if (t.kind == kind) {
            return &t;
        }
    }
    return nullptr;
}

class ReaderFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderFixtures, IndexNamesTheSamplesFfmpegAndASecondReadingFind)
{
    const auto file = Fixture(std::string("mp4/") + GetParam());
    CDecMP4 reader;
    ASSERT_EQ(reader.Open(Wide(file)), 0);
    const CMp4Movie& movie = reader.Movie();
    const auto ours = IndexHashes(reader);
    for (auto [kind, letter] : {std::pair{TrackKind::Video, 'v'}, std::pair{TrackKind::Sound, 'a'}}) {
        if (const CMp4Track* t = FirstOf(movie, kind); t != nullptr && IsPcm(t->codec)) {
            EXPECT_EQ(IndexStreamHash(reader, *t), FfmpegStreamHash(file, letter));
        } else if (t != nullptr) {
            EXPECT_EQ(ours[static_cast<size_t>(t - movie.tracks.data())], FfmpegHashes(file, letter)) << letter;
        }
    }
    testsupport::Mp4TestMovie other;
    if (!movie.fragmented) {
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(file, other));
        ASSERT_EQ(other.tracks.size(), movie.tracks.size());
        for (size_t i = 0; i < movie.tracks.size(); ++i) {
            EXPECT_EQ(ours[i], other.tracks[i].md5) << "track " << i;
            std::vector<long long> dts;
            for (const CMp4Sample& s : movie.tracks[i].samples) {
                dts.push_back(s.dts);
            }
            EXPECT_EQ(dts, other.tracks[i].dts) << "track " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderFixtures,
                         ::testing::Values("moov_end.mp4", "faststart.mp4", "bframes.mp4", "h264_mp3.mp4", "pcm.mov",
                                           "tmcd.mov", "audio_only.m4a", "video_only.mp4", "fragmented.mp4",
                                           "fragmented_dash.mp4", "gst_mp4mux.mp4", "gst_qtmux.mov", "co64.mp4",
                                           "gpmd.mp4", "chapter01.mp4"));

// The decode times of the first video stream as ffprobe reads them.
std::vector<long long> FfprobeVideoDts(const std::filesystem::path& file)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "packet=dts", "-of", "csv=p=0", file.string()});
    std::vector<long long> dts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            dts.push_back(std::stoll(line));
        }
    }
    return dts;
}

TEST(Mp4Reader, FragmentsGiveTheSamplesOfThePlainFileOfTheSameEncodeAtFfprobesTimes)
{
    CDecMP4 plain;
    ASSERT_EQ(plain.Open(Wide(Fixture("mp4/moov_end.mp4"))), 0);
    for (const char* name : {"mp4/fragmented.mp4", "mp4/fragmented_dash.mp4"}) {
        CDecMP4 fragmented;
        ASSERT_EQ(fragmented.Open(Wide(Fixture(name))), 0);
        EXPECT_TRUE(fragmented.Movie().fragmented);
        EXPECT_EQ(IndexHashes(fragmented), IndexHashes(plain)) << name;
        const CMp4Track* a = FirstOf(plain.Movie(), TrackKind::Video);
        const CMp4Track* b = FirstOf(fragmented.Movie(), TrackKind::Video);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->samples.size(), b->samples.size());
        std::vector<long long> dts;
        for (size_t i = 0; i < a->samples.size(); ++i) {
            EXPECT_EQ(b->samples[i].Key(), a->samples[i].Key()) << i;
            dts.push_back(b->samples[i].dts);
        }
        EXPECT_EQ(dts, FfprobeVideoDts(Fixture(name))) << name;
    }
}

TEST(Mp4Reader, QuickTimeTracksKeepTheirKindsRatesAndEdits)
{
    CDecMP4 reader;
    ASSERT_EQ(reader.Open(Wide(Fixture("mp4/tmcd.mov"))), 0);
    const CMp4Movie& movie = reader.Movie();
    EXPECT_TRUE(movie.quickTime);
    const CMp4Track* timecode = FirstOf(movie, TrackKind::Timecode);
    const CMp4Track* sound = FirstOf(movie, TrackKind::Sound);
    ASSERT_TRUE(timecode && sound);
    EXPECT_EQ(TypeText(timecode->codec), "tmcd");
    EXPECT_EQ(sound->sampleRate, 22050u);
    EXPECT_EQ(sound->channels, 1u);

    CDecMP4 primed;
    ASSERT_EQ(primed.Open(Wide(Fixture("mp4/bframes.mp4"))), 0);
    const CMp4Track* video = FirstOf(primed.Movie(), TrackKind::Video);
    const CMp4Track* aac = FirstOf(primed.Movie(), TrackKind::Sound);
    ASSERT_TRUE(video && aac);
    // B-frames: the reordering delay and the AAC priming both lie before the first edit.
    EXPECT_GT(video->ShownMediaStart(), 0);
    EXPECT_EQ(aac->ShownMediaStart(), 1024);
    bool reordered = false;
    for (const CMp4Sample& s : video->samples) {
        reordered = reordered || s.cts != video->samples[0].cts;
    }
    EXPECT_TRUE(reordered);
}

std::string ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutBe32(std::string& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    }
}

struct DamageCase {
    const char* name;
    const char* fixture;
    std::function<void(std::string&)> damage;
    int code;
};

TEST(Mp4Reader, DamagedAndCutOffFilesAreRefusedWithTheCodeThatSaysWhy)
{
    const std::vector<DamageCase> cases = {
        {"media cut off after a leading moov", "faststart.mp4", [](std::string& d) { d.resize(d.size() * 6 / 10); },
         kMp4SamplesPastEnd},
        {"recording without its closing moov", "moov_end.mp4", [](std::string& d) { d.resize(d.size() * 6 / 10); },
         kMp4NotMovie},
        {"moov cut short", "moov_end.mp4", [](std::string& d) { d.resize(d.size() - 100); }, kMp4SamplesPastEnd},
        {"chunk offset past the end", "faststart.mp4",
         [](std::string& d) { PutBe32(d, d.find("stco") + 12, 0x7FFFFFF0u); }, kMp4SamplesPastEnd},
        {"child box larger than its parent", "faststart.mp4",
         [](std::string& d) { PutBe32(d, d.find("mvhd") - 4, 0x00FFFFFFu); }, kMp4BoxDamaged},
        {"more sample sizes than the table holds", "faststart.mp4",
         [](std::string& d) { PutBe32(d, d.find("stsz") + 12, 0x0FFFFFFFu); }, kMp4TablesDamaged},
        {"chunk runs that do not start at the first chunk", "faststart.mp4",
         [](std::string& d) { PutBe32(d, d.find("stsc") + 12, 2); }, kMp4TablesDamaged},
        {"a fragment starting past any real time", "fragmented.mp4",
         [](std::string& d) {
             const size_t at = d.find("tfdt") + 8;
             PutBe32(d, at, 0x7FFFFFFFu);
             PutBe32(d, at + 4, 0xFFFFFFFFu);
         },
         kMp4TablesDamaged},
        {"a file of another kind", "faststart.mp4", [](std::string& d) { d.replace(0, 8, "RIFF\0\0\0\0", 8); },
         kMp4NotMovie},
        {"an empty file", "faststart.mp4", [](std::string& d) { d.clear(); }, kMp4NotMovie},
    };
    const auto dir = testsupport::TempDir("mp4_damage");
    for (const DamageCase& c : cases) {
        std::string bytes = ReadBytes(Fixture(std::string("mp4/") + c.fixture));
        c.damage(bytes);
        const auto path = dir / "damaged.mp4";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        CDecMP4 reader;
        EXPECT_EQ(reader.Open(Wide(path)), c.code) << c.name;
        EXPECT_TRUE(reader.Movie().tracks.empty()) << c.name;
    }
}

TEST(Mp4Reader, StopEndsTheOpening)
{
    io::CStopCheckScope stop([] { return true; });
    CDecMP4 reader;
    EXPECT_EQ(reader.Open(Wide(Fixture("mp4/moov_end.mp4"))), kMp4Stopped);
}

} // namespace
