#include "WavCopy.h"

#include "acm/AudioFrames.h"
#include "avi/AviErrors.h"
#include "avi/DecWAV.h"
#include "avi/WaveFileACM.h"

#include "io/Endian.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace clipwerk::ops {

namespace {
constexpr int kWriteFailed = 502;          // "Output error"

bool IsAdpcm(const media::CAudioFormatBlock& format)
{
    const uint16_t tag = format.Fields().wFormatTag;
    return tag == io::WAVE_FORMAT_IMA_ADPCM || tag == io::WAVE_FORMAT_ADPCM;
}

// Sound whose frames carry their own headers (AC-3, MPEG audio, ADTS) is not laid out in
// nBlockAlign blocks: ffmpeg's AC-3 in WAV says 3840 over frames of any size, so its last
// "block" is a piece that holds whole frames.
bool HasFramedSound(const media::CAudioFormatBlock& format)
{
    return acm::FrameCodecOfTag(format.Fields().wFormatTag) != acm::FrameCodec::None;
}
} // namespace

void SetWavFormat(media::CWaveFileACM& writer, const media::CAudioFormatBlock& format, double bytesPerSecond)
{
    if (!(bytesPerSecond > 0) || format.Size() < 12) {
        writer.SetFormat(&format);
        return;
    }
    std::vector<uint8_t> block(format.Data(), format.Data() + format.Size());
    io::PutLE32(block.data() + 8, static_cast<uint32_t>(std::clamp(std::round(bytesPerSecond), 1.0, 4294967295.0)));
    writer.SetFormat(block.data(), block.size());
}

int CopyWavSound(media::CDecWAV& reader, media::CWaveFileACM& writer, const CWavCopyRange& range,
                 const std::function<bool(int64_t before, int64_t after)>& goOn)
{
    const int64_t sampleBytes = reader.GetAudioStreamInfo()->dwSampleSize;
    const media::CAudioFormatBlock* format = reader.GetAudioFormat();
    // The stream's samples are its blocks (MPEG audio in WAV counts bytes).
    const int64_t blockAlign = format != nullptr ? sampleBytes : 0;
    // Room after a read to complete its last block.
    const int64_t chunk = std::max<int64_t>(range.chunkBytes, 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk + std::max<int64_t>(blockAlign, 0)));
    int64_t skip = range.skipBytes;
    int64_t left = range.keepBytes;
    while (reader.GetAudioPosition() < range.end && left != 0) {
        const int64_t before = reader.GetAudioPosition();
        int64_t bytes = sampleBytes > 0 ? std::min((range.end - before) * sampleBytes, chunk) : chunk;
        int64_t samples = 0;
        if (reader.ReadAudio(samples, buffer.data(), bytes) != 0) {
            return media::kStreamReadFailed;
        }
        if (samples < 1) {
            break;
        }
        // A file that ends in part of a block (sox's files do) would put the sound after it
        // off its blocks: an ADPCM block is completed (its samples decode, the zeros after
        // them add a few), any other piece is left out, as it decodes to nothing.
        if (range.moreFollows && blockAlign > 1 && bytes % blockAlign != 0 && !HasFramedSound(*format)) {
            const int64_t whole = bytes - bytes % blockAlign;
            if (IsAdpcm(*format)) {
                std::fill(buffer.begin() + bytes, buffer.begin() + whole + blockAlign, 0);
                bytes = whole + blockAlign;
            } else {
                bytes = whole;
            }
        }
        const int64_t from = std::min(skip, bytes);
        skip -= from;
        const int64_t take = left < 0 ? bytes - from : std::min(left, bytes - from);
        left = left < 0 ? left : left - take;
        // An empty chunk of sound stored one frame per chunk holds nothing to write.
        if (take > 0 && writer.WriteRaw(buffer.data() + from, take) <= 0) {
            return kWriteFailed;
        }
        if (!goOn(before, reader.GetAudioPosition())) {
            break;
        }
    }
    return 0;
}

} // namespace clipwerk::ops
