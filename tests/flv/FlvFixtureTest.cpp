// The library on files written by ffmpeg, judged by ffprobe and ffmpeg. Only the public
// interface of libtagloom is used here, as the program uses it.
#include "MediaProbe.h"
#include "Tagloom.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>

using testsupport::Fixture;

namespace {

// A fresh folder for the running test alone: ctest runs tests in parallel processes.
std::filesystem::path Dir()
{
    static std::map<std::string, std::filesystem::path> made;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("flv_fixtures_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    auto it = made.find(name);
    if (it == made.end()) {
        it = made.emplace(name, testsupport::TempDir(name)).first;
    }
    return it->second;
}

std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A packet as ffprobe reads it, in file order. ffprobe also sees leading inter frames,
// which a stream copy by ffmpeg would drop before the first key frame.
struct ProbedPacket {
    char type = '?'; // 'v' or 'a'
    long long pts = 0;
    bool key = false;
    std::string md5;
};

std::vector<ProbedPacket> ProbedPackets(const std::filesystem::path& file)
{
    std::map<int, char> types;
    {
        const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type", "-of",
                                         "csv=p=0", file.string()});
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto comma = line.find(',');
            if (comma != std::string::npos) {
                types[std::stoi(line.substr(0, comma))] = line.substr(comma + 1, 1)[0];
            }
        }
    }
    std::vector<ProbedPacket> packets;
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts,flags,data_hash",
                                     "-show_data_hash", "md5", "-of", "csv=p=0", file.string()});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            f.push_back(field);
        }
        if (f.size() < 4) {
            continue;
        }
        ProbedPacket p;
        p.type = types[std::stoi(f[0])];
        p.pts = std::stoll(f[1]);
        p.key = f[2].find('K') != std::string::npos;
        p.md5 = f[3].substr(f[3].find(':') + 1);
        packets.push_back(p);
    }
    return packets;
}

std::vector<std::string> Hashes(const std::vector<ProbedPacket>& packets, char type)
{
    std::vector<std::string> h;
    for (const ProbedPacket& p : packets) {
        if (p.type == type) {
            h.push_back(p.md5);
        }
    }
    return h;
}

template <typename T>
std::vector<T> Concat(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectProbesClean(const std::filesystem::path& file)
{
    const auto probe = testsupport::ProbeErrors(file);
    EXPECT_EQ(probe.exitCode, 0) << file;
    EXPECT_EQ(probe.err, "") << file;
}

// Timestamps of every stream rise strictly.
void ExpectRisingTimestamps(const std::vector<ProbedPacket>& packets)
{
    std::map<char, long long> last;
    for (const auto& p : packets) {
        if (last.count(p.type)) {
            EXPECT_GT(p.pts, last[p.type]) << p.type;
        }
        last[p.type] = p.pts;
    }
}

class FlvFixture : public testing::TestWithParam<std::string> {
protected:
    std::filesystem::path In() const { return Fixture("flv/" + GetParam() + ".flv"); }
    std::filesystem::path Out(const std::string& suffix) const { return Dir() / (GetParam() + suffix); }
};

const std::vector<std::string> kAll = {"flv1_mp3", "flv1_mp3_b", "flv1_pcm", "flv1_adpcm",
                                       "screen",   "audio_only", "video_only"};

} // namespace

TEST_P(FlvFixture, SaveAsKeepsEveryPacket)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0) << std::string(f.GetErrorMessageFormatted().begin(), f.GetErrorMessageFormatted().end());
    const auto out = Out("_saved.flv");
    ASSERT_EQ(f.SaveAs(out.wstring()), 0);
    ExpectProbesClean(out);
    const auto in = ProbedPackets(In());
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'v'), Hashes(in, 'v'));
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), Hashes(in, 'a'));
}

// The tags an extraction keeps, worked out from ffprobe's view of the input: the video
// from the key frame at or before the start to the last frame at or before the end, the
// audio from the packet holding the start, and everything in file order in between.
std::vector<ProbedPacket> ExpectedCut(const std::vector<ProbedPacket>& in, long long start, long long end)
{
    auto indexes = [&](char type) {
        std::vector<size_t> idx;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i].type == type) {
                idx.push_back(i);
            }
        }
        return idx;
    };
    const auto video = indexes('v');
    const auto audio = indexes('a');
    // The last packet at or before t, or the first one when all are later; npos past the end.
    auto including = [&](const std::vector<size_t>& idx, long long t, bool keysOnly) {
        size_t previous = std::string::npos;
        for (size_t i : idx) {
            if (keysOnly && !in[i].key) {
                continue;
            }
            if (in[i].pts == t) {
                return i;
            }
            if (in[i].pts > t) {
                return previous != std::string::npos ? previous : i;
            }
            previous = i;
        }
        return std::string::npos;
    };
    size_t first = in.size();
    size_t last = 0;
    if (!video.empty()) {
        const size_t vs = including(video, start, true);
        if (vs == std::string::npos) {
            return {};
        }
        start = std::min(start, in[vs].pts);
        size_t ve = including(video, end, false);
        ve = ve == std::string::npos ? video.back() : ve;
        first = std::min(first, vs);
        last = std::max(last, ve);
    }
    if (!audio.empty()) {
        const size_t as = including(audio, start, false);
        size_t ae = including(audio, end, false);
        ae = ae == std::string::npos ? audio.back() : ae;
        first = std::min(first, as);
        last = std::max(last, ae);
    }
    return {in.begin() + static_cast<long>(first), in.begin() + static_cast<long>(last) + 1};
}

TEST_P(FlvFixture, ExtractKeepsTheWidenedRange)
{
    const auto in = ProbedPackets(In());
    // A start between key frames and an end inside; a start on a key frame, end beyond.
    for (const auto& [start, end] : {std::pair{500u, 1300u}, std::pair{1000u, 60000u}}) {
        SCOPED_TRACE(std::to_string(start) + "-" + std::to_string(end));
        CFlvFile f;
        ASSERT_EQ(f.Open(In().wstring()), 0);
        ASSERT_EQ(f.Extract(start, end), 0);
        const auto out = Out("_cut_" + std::to_string(start) + ".flv");
        ASSERT_EQ(f.SaveAs(out.wstring()), 0);
        ExpectProbesClean(out);
        const auto kept = ExpectedCut(in, start, end);
        ASSERT_FALSE(kept.empty());
        const auto written = ProbedPackets(out);
        EXPECT_EQ(Hashes(written, 'v'), Hashes(kept, 'v'));
        EXPECT_EQ(Hashes(written, 'a'), Hashes(kept, 'a'));
        ExpectRisingTimestamps(written);
        // The earlier stream starts at 0.
        ASSERT_FALSE(written.empty());
        long long earliest = written.front().pts;
        for (const auto& p : written) {
            earliest = std::min(earliest, p.pts);
        }
        EXPECT_EQ(earliest, 0);
    }
}

TEST_P(FlvFixture, AddJoinsTwoFilesEndToEnd)
{
    // flv1_mp3 joins its sibling of the same formats; every other file joins itself.
    const std::string other = GetParam() == "flv1_mp3" ? "flv1_mp3_b" : GetParam();
    const auto second = Fixture("flv/" + other + ".flv");
    CFlvFile a;
    CFlvFile b;
    ASSERT_EQ(a.Open(In().wstring()), 0);
    ASSERT_EQ(b.Open(second.wstring()), 0);
    ASSERT_EQ(a.Add(&b, true), 0);
    const auto out = Out("_joined.flv");
    ASSERT_EQ(a.SaveAs(out.wstring()), 0);
    ExpectProbesClean(out);
    const auto first = ProbedPackets(In());
    const auto next = ProbedPackets(second);
    const auto written = ProbedPackets(out);
    ExpectRisingTimestamps(written);
    EXPECT_EQ(Hashes(written, 'v'), Concat(Hashes(first, 'v'), Hashes(next, 'v')));
    EXPECT_EQ(Hashes(written, 'a'), Concat(Hashes(first, 'a'), Hashes(next, 'a')));
    // The stream copy of ffmpeg agrees where the output starts with a key frame.
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), Hashes(written, 'a'));
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvFixture, testing::ValuesIn(kAll));

class FlvMp3Fixture : public FlvFixture {};

TEST_P(FlvMp3Fixture, SaveAudioIsThePayloadsAndDecodes)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0);
    const auto out = Out(".mp3");
    ASSERT_EQ(f.SaveAudio(out.wstring()), 0);
    // ffmpeg's raw data muxer writes the audio packets one after another.
    const auto raw = testsupport::Run(
        {"ffmpeg", "-v", "error", "-i", In().string(), "-map", "0:a", "-c", "copy", "-f", "data", "-"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    ASSERT_FALSE(raw.out.empty());
    EXPECT_TRUE(Slurp(out) == raw.out);
    const auto decode = testsupport::DecodeErrors(out);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), "mp3");
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvMp3Fixture, testing::Values("flv1_mp3", "flv1_mp3_b", "audio_only"));

class FlvVideoFixture : public FlvFixture {};

TEST_P(FlvVideoFixture, SaveAVIDecodesWithEveryFrameAndTheExactRate)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0);
    const auto out = Out(".avi");
    ASSERT_EQ(f.SaveAVI(out.wstring()), 0);
    ExpectProbesClean(out);
    const auto decode = testsupport::DecodeErrors(out);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
    std::vector<long long> pts;
    for (const ProbedPacket& p : ProbedPackets(In())) {
        if (p.type == 'v') {
            pts.push_back(p.pts);
        }
    }
    ASSERT_GE(pts.size(), 2u);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=nb_frames", "v:0"), std::to_string(pts.size()));
    // (n − 1) frames over the span from the first to the last frame, reduced.
    const long long rate = static_cast<long long>(pts.size() - 1) * 1000;
    const long long scale = pts.back() - pts.front();
    const long long g = std::gcd(rate, scale);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=avg_frame_rate", "v:0"),
              std::to_string(rate / g) + "/" + std::to_string(scale / g));
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "v:0"), "flv1");
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'v'), Hashes(ProbedPackets(In()), 'v'));
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvVideoFixture, testing::Values("flv1_mp3", "flv1_pcm", "flv1_adpcm", "video_only"));

TEST(FlvFixtureScreen, SaveAVIRefusesScreenVideo)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Fixture("flv/screen.flv").wstring()), 0);
    const auto out = Dir() / "screen.avi";
    EXPECT_EQ(f.SaveAVI(out.wstring()), 9025);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(FlvFixtureJoin, FilesWithDifferentSoundCodecsAreRefused)
{
    CFlvFile mp3;
    CFlvFile pcm;
    ASSERT_EQ(mp3.Open(Fixture("flv/flv1_mp3.flv").wstring()), 0);
    ASSERT_EQ(pcm.Open(Fixture("flv/flv1_pcm.flv").wstring()), 0);
    EXPECT_EQ(mp3.Add(&pcm, true), 9021);
    EXPECT_EQ(mp3.GetErrorMessageFormatted(),
              L"FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n音声データのコーデックが異なります。");
    // Nothing was joined: the file still saves as itself.
    const auto out = Dir() / "refused.flv";
    ASSERT_EQ(mp3.SaveAs(out.wstring()), 0);
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), testsupport::PacketHashesOfType(Fixture("flv/flv1_mp3.flv"), 'a'));
}
