// MP3 that a WAV file holds as a byte stream, saved beside a video into an AVI file: one
// frame per chunk, timed frame by frame, and the bytes that begin no frame (a tag before the
// first frame, damage between two) left out.

#include "avifile/AviFile.h"
#include "io/Endian.h"
#include "RiffBuilder.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace clipwerk::avifile;
using namespace avitest;
namespace fs = std::filesystem;

namespace {

struct StoredFrame {
    size_t pos;
    size_t size;
};

// The MP3 frames of a file as ffprobe finds them: where each lies and how long it is.
std::vector<StoredFrame> FramesOf(const fs::path& file)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "packet=pos,size", "-of", "default=noprint_wrappers=1", file.string()});
    std::vector<StoredFrame> frames;
    std::istringstream lines(r.out);
    std::string line;
    StoredFrame f{0, 0};
    while (std::getline(lines, line)) {
        if (line.rfind("size=", 0) == 0) {
            f.size = std::stoul(line.substr(5));
        } else if (line.rfind("pos=", 0) == 0) {
            f.pos = std::stoul(line.substr(4));
            frames.push_back(f);
        }
    }
    return frames;
}

TEST(AviSaveMp3, AByteStreamBecomesOneFramePerChunkWithoutTheBytesBetweenFrames)
{
    const fs::path source = testsupport::Fixture("wav/union_mp3_vbr.wav");
    const Bytes wav = ReadBytes(source);
    const std::vector<StoredFrame> frames = FramesOf(source);
    ASSERT_GT(frames.size(), 20u);
    const size_t fmt = Find(wav, "fmt ");
    ASSERT_LT(fmt, wav.size());
    const Bytes format(wav.begin() + static_cast<std::ptrdiff_t>(fmt + 8),
                       wav.begin() + static_cast<std::ptrdiff_t>(fmt + 8 + clipwerk::io::GetLE32(wav.data() + fmt + 4)));
    // A tag of 100 bytes, the first half of the frames, 37 bytes of damage, the rest.
    Bytes data = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 90};
    data.resize(100, 0x55);
    std::vector<Bytes> expected;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k == frames.size() / 2) {
            data.insert(data.end(), 37, 0x00);
        }
        const auto at = wav.begin() + static_cast<std::ptrdiff_t>(frames[k].pos);
        expected.emplace_back(at, at + static_cast<std::ptrdiff_t>(frames[k].size));
        data.insert(data.end(), expected.back().begin(), expected.back().end());
    }
    CRiffBuilder b;
    b.Open("RIFF", "WAVE");
    b.Chunk("fmt ", format);
    b.Chunk("data", data);
    b.Close();
    const fs::path dir = testsupport::TempDir("avifile_save_mp3");
    const fs::path damaged = dir / "damaged.wav";
    WriteBytes(damaged, b.bytes);

    PAVIFILE video;
    PAVIFILE sound;
    ASSERT_EQ(AVIFileOpen(video, testsupport::Fixture("avi/mpeg4_only.avi").wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
    ASSERT_EQ(AVIFileOpen(sound, damaged.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
    PAVISTREAM streams[2];
    ASSERT_EQ(AVIFileGetStream(video, streams[0], streamtypeVIDEO, 0), AVIERR_OK);
    ASSERT_EQ(AVIFileGetStream(sound, streams[1], streamtypeAUDIO, 0), AVIERR_OK);
    AVISTREAMINFO in;
    ASSERT_EQ(AVIStreamInfo(streams[1], in), AVIERR_OK);
    ASSERT_EQ(in.dwSampleSize, 1u) << "the WAV file's sound is a byte stream";
    const fs::path out = dir / "out.avi";
    ASSERT_EQ(AVISaveV(out.wstring(), nullptr, 2, streams, nullptr), AVIERR_OK);

    PAVIFILE saved;
    ASSERT_EQ(AVIFileOpen(saved, out.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK);
    PAVISTREAM audio;
    ASSERT_EQ(AVIFileGetStream(saved, audio, streamtypeAUDIO, 0), AVIERR_OK);
    AVISTREAMINFO info;
    ASSERT_EQ(AVIStreamInfo(audio, info), AVIERR_OK);
    EXPECT_EQ(info.dwSampleSize, 0u);
    EXPECT_EQ(info.dwScale, 1152u);
    EXPECT_EQ(info.dwRate, 44100u);
    Bytes stored;
    ASSERT_EQ(AVIStreamReadFormat(audio, 0, stored), AVIERR_OK);
    EXPECT_EQ(clipwerk::io::GetLE16(stored.data() + 12), 1152) << "a block of a frame's samples: a frame per chunk";
    std::vector<Bytes> chunks;
    for (int64_t s = AVIStreamStart(audio); s < AVIStreamEnd(audio); ++s) {
        int64_t bytes = 0;
        ASSERT_EQ(AVIStreamRead(audio, s, 1, nullptr, 0, &bytes, nullptr), AVIERR_OK);
        Bytes chunk(static_cast<size_t>(bytes));
        ASSERT_EQ(AVIStreamRead(audio, s, 1, chunk.data(), bytes, &bytes, nullptr), AVIERR_OK);
        chunks.push_back(chunk);
    }
    EXPECT_EQ(chunks, expected);
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
}

} // namespace
