#include "avifile/AviFile.h"
#include "avifile/AviFileImpl.h"
#include "avifile/KeyFrames.h"
#include "tests/support/MediaProbe.h"
#include "RiffBuilder.h"

#include <gtest/gtest.h>

using namespace clipwerk::avifile;
using namespace avitest;
namespace fs = std::filesystem;

namespace {

const Bytes kMpeg4Intra = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x89, 0, 0, 1, 0xB6, 0x10, 0x60};
const Bytes kMpeg4Predicted = {0, 0, 1, 0xB6, 0x51, 0x22};
const Bytes kMpeg4Bidir = {0, 0, 1, 0xB6, 0x92, 0x22};
const Bytes kH264Idr = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88, 0x84};
const Bytes kH264Slice = {0, 0, 0, 1, 0x41, 0x9A, 0x02};

TEST(KeyFrames, FrameHeadersTellKeyFrames)
{
    struct Case {
        KeyRule rule;
        Bytes data;
        bool key;
    };
    const Case cases[] = {
        {KeyRule::Mpeg4Visual, kMpeg4Intra, true},       {KeyRule::Mpeg4Visual, kMpeg4Predicted, false},
        {KeyRule::Mpeg4Visual, kMpeg4Bidir, false},      {KeyRule::Mpeg4Visual, {}, false},
        {KeyRule::Mpeg4Visual, {0, 0, 1, 0xB6}, false},  // cut before the coding type
        {KeyRule::Mpeg4Visual, {0x7F, 0x12, 0x00}, false}, {KeyRule::H264, kH264Idr, true},
        {KeyRule::H264, kH264Slice, false},              {KeyRule::H264, {0, 0, 0, 9, 0x65, 1, 2}, false},
        {KeyRule::AllKey, {}, true},                     {KeyRule::AllKey, kMpeg4Predicted, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKeyPayload(c.rule, c.data.data(), c.data.size()), c.key) << static_cast<int>(c.rule);
    }
    EXPECT_EQ(KeyRuleFor(MakeFourCC("xvid"), {}), KeyRule::Mpeg4Visual);
    EXPECT_EQ(KeyRuleFor(MakeFourCC("TEST"), BitmapInfo(8, 8, "H264")), KeyRule::H264);
    EXPECT_EQ(KeyRuleFor(MakeFourCC("MJPG"), BitmapInfo(8, 8, "MJPG")), KeyRule::AllKey);
}

// One video stream, no index: the key frames can only come from the frames themselves.
Bytes UnindexedVideo(const char* codec, const std::vector<Bytes>& frames)
{
    CRiffBuilder b;
    b.Open("RIFF", "AVI ");
    b.Open("LIST", "hdrl");
    b.Chunk("avih", Le32({0, 0, 0, 0, static_cast<uint32_t>(frames.size()), 0, 1, 0, 8, 8, 0, 0, 0, 0}));
    b.Open("LIST", "strl");
    b.Chunk("strh", Strh("vids", codec, 1, 25, static_cast<uint32_t>(frames.size()), 0));
    b.Chunk("strf", BitmapInfo(8, 8, codec));
    b.Close();
    b.Close();
    b.Open("LIST", "movi");
    for (const Bytes& f : frames) {
        b.Chunk("00dc", f);
    }
    b.Close();
    b.Close();
    return b.bytes;
}

std::vector<bool> KeysOf(const fs::path& path, IndexSource expectSource)
{
    PAVIFILE f;
    EXPECT_EQ(AVIFileOpen(f, path.wstring(), OF_READ), AVIERR_OK);
    std::vector<bool> keys;
    if (!f) {
        return keys;
    }
    EXPECT_EQ(f->parsed.indexSource, expectSource);
    PAVISTREAM v;
    EXPECT_EQ(AVIFileGetStream(f, v, streamtypeVIDEO, 0), AVIERR_OK);
    for (int64_t n = 0; n < AVIStreamLength(v); ++n) {
        keys.push_back(AVIStreamIsKeyFrame(v, n));
    }
    return keys;
}

TEST(KeyFrames, RebuiltIndexFindsKeyFramesOfKnownCodecs)
{
    struct Case {
        const char* name;
        const char* codec;
        std::vector<Bytes> frames;
        std::vector<bool> keys;
    };
    const Case cases[] = {
        {"mpeg4", "XVID", {kMpeg4Intra, kMpeg4Predicted, {}, kMpeg4Bidir, kMpeg4Intra}, {true, false, false, false, true}},
        {"h264", "H264", {kH264Idr, kH264Slice, kH264Slice, kH264Idr}, {true, false, false, true}},
        // Length-prefixed H.264 has no start codes: nothing looks like a key frame, so all are.
        {"h264_no_start_codes", "H264", {{0, 0, 0, 3, 0x65, 1, 2}, {0, 0, 0, 3, 0x41, 1, 2}}, {true, true}},
        {"unknown_codec", "MJPG", {kMpeg4Predicted, kMpeg4Predicted}, {true, true}},
    };
    for (const Case& c : cases) {
        const fs::path path = testsupport::TempDir(std::string("avifile_keys_") + c.name) / "in.avi";
        WriteBytes(path, UnindexedVideo(c.codec, c.frames));
        EXPECT_EQ(KeysOf(path, IndexSource::Scan), c.keys) << c.name;
    }
}

TEST(KeyFrames, FfmpegFileWithoutItsIndexKeepsItsKeyFrames)
{
    for (const char* name : {"avi/mpeg4_mp3.avi", "avi/mpeg4_only.avi"}) {
        const fs::path source = testsupport::Fixture(name);
        Bytes bytes = ReadBytes(source);
        const std::string tag = "idx1";
        const auto idx1 = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        ASSERT_NE(idx1, bytes.end());
        std::copy_n("JUNK", 4, idx1);
        const fs::path path = testsupport::TempDir("avifile_keys_ffmpeg_" + fs::path(name).stem().string()) / "in.avi";
        WriteBytes(path, bytes);
        const std::vector<bool> indexed = KeysOf(source, IndexSource::Idx1);
        // The fixture has several key frames and inter frames between them.
        EXPECT_GT(std::count(indexed.begin(), indexed.end(), true), 1);
        EXPECT_GT(std::count(indexed.begin(), indexed.end(), false), 0);
        EXPECT_EQ(KeysOf(path, IndexSource::Scan), indexed) << name;
    }
}

} // namespace
