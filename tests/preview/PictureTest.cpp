#include "MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::Run;
using testsupport::TempDir;

namespace {

struct CVideoPacket {
    double time = 0;
    bool key = false;
};

// The stored video packets as ffprobe reads them, the independent account of times and key
// frames. ffprobe leaves out empty chunks, so a packet's place in this list is the number of
// the decoded frame it gives. Where a writer stored no times, the frame rate gives them.
std::vector<CVideoPacket> ProbePackets(const fs::path& file)
{
    const std::string rate = testsupport::ProbeValue(file, "stream=r_frame_rate", "v:0");
    const size_t slash = rate.find('/');
    const double fps = slash == std::string::npos ? 0 : std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    const auto result = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<CVideoPacket> packets;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;   // a packet's side data (a palette) is a section of its own
        }
        CVideoPacket p;
        const size_t comma = line.find(',');
        const std::string time = line.substr(0, comma);
        p.time = time == "N/A" ? static_cast<double>(packets.size()) / fps : std::stod(time);
        p.key = line.find('K', comma) != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

// The decoded frame number of the frame shown at time (the last one at or before it), or of
// the key frame a decoder starts from for it.
size_t ExpectedFrame(const std::vector<CVideoPacket>& packets, double time, bool key)
{
    size_t found = 0;
    size_t lastKey = 0;
    for (size_t i = 0; i < packets.size() && packets[i].time <= time + 1e-9; ++i) {
        found = i;
        if (packets[i].key) {
            lastKey = i;
        }
    }
    return key ? lastKey : found;
}

std::string RawRgb(const std::vector<std::string>& argv)
{
    const auto result = testsupport::Run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// Mean absolute difference per byte of two RGB pictures of one size.
double MeanDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 1e9;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

std::string ReferenceFrame(const fs::path& file, size_t frame)
{
    return RawRgb({"ffmpeg", "-v", "error", "-i", file.string(), "-vf", "select=eq(n\\," + std::to_string(frame) + ")",
                   "-vsync", "0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

std::string PictureOf(const fs::path& png)
{
    return RawRgb({"ffmpeg", "-v", "error", "-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

struct CPictureCase {
    const char* fixture;
    double at;
};

// Writers and codecs: ffmpeg MPEG-4 (with an empty chunk at 1), MPEG-4 with B-frames, MJPEG,
// mencoder H.264, GStreamer MPEG-4; times on, just after and just before key frames.
const CPictureCase kCases[] = {
    {"avi/mpeg4_mp3.avi", 1.0},        {"avi/mpeg4_mp3.avi", 1.05},       {"avi/mpeg4_mp3.avi", 0.98},
    {"avi/mpeg4_mp3.avi", 0.07},       {"avi/mpeg4_mp3_b.avi", 1.5},      {"avi/mjpeg_pcm.avi", 1.5},
    {"avi/mencoder_x264_mp3vbr.avi", 1.0}, {"avi/mencoder_x264_mp3vbr.avi", 1.47},
    {"avi/gst_mpeg4_mp3vbr.avi", 1.47}, {"avi/ntsc_gop45.avi", 1.49},
    // 8-bit pictures whose palette changes: each shown with the palette in force for it.
    {"avi/pal_ffmpeg.avi", 1.5},       {"avi/pal_hand_indexed.avi", 0.75}, {"avi/pal_hand_noindex.avi", 1.0},
};

// For files whose pictures are reordered (B-frames with composition offsets): the time of the
// frame shown at time (the latest presentation time at or before it), or of the key frame
// before it in the stored order, from ffprobe's packets in decoding order.
double ExpectedTime(const fs::path& file, double time, bool key)
{
    const auto result = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<std::pair<double, bool>> packets;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        packets.emplace_back(std::stod(line.substr(0, line.find(','))), line.find('K') != std::string::npos);
    }
    size_t shown = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].first <= time + 1e-9 && packets[i].first >= packets[shown].first) {
            shown = i;
        }
    }
    while (key && shown > 0 && !packets[shown].second) {
        --shown;
    }
    return packets[shown].first;
}

std::string ReferenceAtTime(const fs::path& file, double time)
{
    char range[96];
    std::snprintf(range, sizeof range, "select=between(t\\,%.4f\\,%.4f)", time - 0.0005, time + 0.0005);
    return RawRgb({"ffmpeg", "-v", "error", "-copyts", "-i", file.string(), "-map", "0:v:0", "-vf", range,
                   "-vsync", "0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

// FLV, ASF and MP4 writers and codecs: ffmpeg Sorenson H.263 (also with one key frame only)
// and H.264 with B-frames, GStreamer's H.264 with B-frames; ffmpeg WMV1 with a 10 s GOP and
// WMV2, GStreamer's WMV2; ffmpeg's H.264 MP4 with B-frames and an edit list, fragmented, and
// GStreamer's.
const CPictureCase kTimedCases[] = {
    {"flv/flv1_mp3.flv", 1.5},        {"flv/flv1_mp3.flv", 2.02},  {"flv/flv1_one_key.flv", 1.5},
    {"flv/h264_bframes.flv", 0.5},    {"flv/h264_bframes.flv", 1.21}, {"flv/h264_bframes.flv", 1.5},
    {"flv/gst_flvmux_bframes.flv", 0.07}, {"flv/gst_flvmux_bframes.flv", 2.02},
    {"wmv/wmv1_gop10s.wmv", 1.5},     {"wmv/wmv2_wmav2.wmv", 0.3},    {"wmv/wmv2_wmav2.wmv", 1.5},
    {"wmv/gst_video.wmv", 1.5},       {"mp4/bframes.mp4", 1.3},       {"mp4/fragmented.mp4", 0.5},
    {"mp4/gst_mp4mux.mp4", 1.3},
};

std::vector<std::string> PictureArgs(const fs::path& input, double at, const fs::path& png, bool key)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", at);
    std::vector<std::string> argv = {CLIPWERK_CLI, "picture", input.string(), "--at", text, "-o", png.string(), "-f", "-q"};
    if (key) {
        argv.push_back("--key");
    }
    return argv;
}

} // namespace

namespace {

// Each case's picture, with and without --key, against the reference picture that
// reference(input, time, key) decodes with ffmpeg.
template <class Reference>
void ComparePictures(const char* folder, const CPictureCase* cases, size_t count, Reference reference)
{
    const fs::path dir = TempDir(folder);
    for (const CPictureCase& c : std::span(cases, count)) {
        const fs::path input = Fixture(c.fixture);
        for (bool key : {false, true}) {
            SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.at) + (key ? " --key" : ""));
            const fs::path png = dir / "p.png";
            const auto result = testsupport::Run(PictureArgs(input, c.at, png, key));
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_LT(MeanDifference(PictureOf(png), reference(input, c.at, key)), 1.0);
        }
    }
}

} // namespace

TEST(Picture, FlvWindowsMediaAndMp4PicturesAreFoundByTheirPresentationTime)
{
    ComparePictures("picture_timed", kTimedCases, std::size(kTimedCases), [](const fs::path& input, double at, bool key) {
        return ReferenceAtTime(input, ExpectedTime(input, at, key));
    });
}

TEST(Picture, ShowsTheFrameAtATimeAndTheKeyFrameACutFromThereStartsWith)
{
    ComparePictures("picture_frames", kCases, std::size(kCases), [](const fs::path& input, double at, bool key) {
        return ReferenceFrame(input, ExpectedFrame(ProbePackets(input), at, key));
    });
}

TEST(Picture, RefusesFilesWithoutPicturesAndCodecsItCannotDecode)
{
    const fs::path dir = TempDir("picture_refused");
    auto run = [&](const fs::path& input) {
        return testsupport::Run({CLIPWERK_CLI, "picture", input.string(), "--at", "1", "-o", (dir / "x.png").string(), "-f"});
    };

    const auto sound = run(Fixture("wav/pcm16.wav"));
    EXPECT_EQ(sound.exitCode, 1);
    EXPECT_NE(sound.err.find("1006"), std::string::npos) << sound.err;

    // The same AVI with a compression no decoder knows.
    const fs::path unknown = dir / "unknown.avi";
    fs::copy_file(Fixture("avi/mpeg4_mp3.avi"), unknown, fs::copy_options::overwrite_existing);
    std::string bytes;
    {
        std::ifstream in(unknown, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t strf = bytes.find("strf");
    ASSERT_NE(strf, std::string::npos);
    bytes.replace(strf + 8 + 16, 4, "ZQZQ");   // biCompression of the first stream's format
    std::ofstream(unknown, std::ios::binary) << bytes;
    const auto odd = run(unknown);
    EXPECT_EQ(odd.exitCode, 1);
    EXPECT_NE(odd.err.find("no picture for this codec"), std::string::npos) << odd.err;
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

namespace {

struct CCutCase {
    const char* format;   // the command line's format word
    const char* fixture;
    const char* from;
    const char* to;
};

// Starts on, just after and just before key frames, in files of ffmpeg, GStreamer and
// mencoder: MPEG-4, H.264, MJPEG, WMV2 and Sorenson H.263.
const CCutCase kCutCases[] = {
    {"avi", "avi/mpeg4_mp3.avi", "0:00:01.067", "0:00:02.500"},
    {"avi", "avi/mpeg4_mp3.avi", "0:00:01.100", "0:00:03.000"},
    {"avi", "avi/mpeg4_mp3.avi", "0:00:01.000", "0:00:02.000"},
    {"avi", "avi/mencoder_x264_mp3vbr.avi", "0:00:01.300", "0:00:02.200"},
    {"avi", "avi/gst_mpeg4_mp3vbr.avi", "0:00:00.700", "0:00:01.900"},
    {"avi", "avi/mjpeg_pcm.avi", "0:00:00.550", "0:00:01.250"},
    {"wmv", "wmv/wmv2_wmav2.wmv", "0:00:01.300", "0:00:02.100"},
    {"flv", "flv/flv1_mp3.flv", "0:00:01.300", "0:00:02.600"},
    {"flv", "flv/h264_aac.flv", "0:00:00.950", "0:00:02.000"},
};

// Every decoded picture of a file, in presentation order.
std::vector<std::string> DecodedFrames(const fs::path& file, size_t frameBytes)
{
    const std::string all = RawRgb({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-vsync", "0", "-f",
                                    "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<std::string> frames;
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= all.size(); at += frameBytes) {
        frames.push_back(all.substr(at, frameBytes));
    }
    return frames;
}

double Seconds(const char* clock)
{
    int h = 0, m = 0;
    double s = 0;
    std::sscanf(clock, "%d:%d:%lf", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

} // namespace

TEST(Picture, TheKeyPictureIsTheCutsFirstFrameAndTheFrameBeforeTheEndItsLast)
{
    const fs::path dir = TempDir("picture_cuts");
    for (const CCutCase& c : kCutCases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.from + " - " + c.to);
        const fs::path input = Fixture(c.fixture);
        const fs::path cut = dir / (std::string("cut.") + c.format);
        const auto ran = testsupport::Run({CLIPWERK_CLI, c.format, "extract", input.string(), "--from", c.from, "--to",
                                           c.to, "-o", cut.string(), "-f", "-q"});
        ASSERT_EQ(ran.exitCode, 0) << ran.err;

        const fs::path first = dir / "first.png";
        const fs::path last = dir / "last.png";
        ASSERT_EQ(testsupport::Run(PictureArgs(input, Seconds(c.from), first, true)).exitCode, 0);
        ASSERT_EQ(testsupport::Run(PictureArgs(input, Seconds(c.to) - 0.001, last, false)).exitCode, 0);
        const std::string firstPicture = PictureOf(first);
        const auto frames = DecodedFrames(cut, firstPicture.size());
        ASSERT_FALSE(frames.empty());
        EXPECT_LT(MeanDifference(firstPicture, frames.front()), 1.0);
        EXPECT_LT(MeanDifference(PictureOf(last), frames.back()), 1.0) << frames.size() << " frames";
    }
}
