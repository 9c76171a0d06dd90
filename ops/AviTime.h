#pragma once

#include "avifile/AviFile.h"

#include <cmath>
#include <cstdint>

// Conversions between frame numbers, times and sound samples of AVI and WAV streams. A
// stream's sample is what its header's rate and scale count: one chunk when dwSampleSize
// is 0 (video, and sound stored one compressed frame per chunk), otherwise dwSampleSize
// bytes. For WAV files and PCM that is one nBlockAlign block, so the numbers are those of
// the byte rate and block size.
namespace clipwerk::ops {

// A double truncated toward zero into a frame or sample number; values beyond any file (or
// not numbers) become a huge number that the callers' clamps take care of.
inline int64_t TruncToSample(double v)
{
    if (!(v > -9.0e18 && v < 9.0e18)) {
        return v < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
    }
    return static_cast<int64_t>(v);
}

inline bool HasTimeBase(const avifile::AVISTREAMINFO& info) { return info.dwRate != 0 && info.dwScale != 0; }

// The sound sample at the start of a video frame: frame × vScale × aRate ÷ vRate ÷ aScale,
// evaluated left to right in floating point and truncated (the order matters: at 29.97 fps
// and 48 kHz another order loses a sample where the exact value is whole). 0 without a time
// base.
inline int64_t AudioSampleOfFrame(int64_t frame, const avifile::AVISTREAMINFO& video,
                                  const avifile::AVISTREAMINFO& audio)
{
    if (video.dwRate == 0 || audio.dwScale == 0) {
        return 0;
    }
    return TruncToSample(static_cast<double>(frame) * video.dwScale * audio.dwRate / video.dwRate / audio.dwScale);
}

// Stored samples in one nBlockAlign block: more than 1 only where a header counts smaller
// units than the format's blocks (dwSampleSize 1 for PCM of 4-byte blocks). Sound is cut
// only at block boundaries, so such a stream never loses half a block.
inline int64_t SamplesPerBlock(const avifile::AVISTREAMINFO& audio, uint32_t blockAlign)
{
    if (audio.dwSampleSize == 0 || blockAlign <= audio.dwSampleSize || blockAlign % audio.dwSampleSize != 0) {
        return 1;
    }
    return blockAlign / audio.dwSampleSize;
}

// SamplesPerBlock for a reader's sound, from its stream header and its format (a reader
// without a format counts single samples).
template <typename SoundReader>
int64_t SamplesPerBlockOf(const SoundReader& reader)
{
    const auto* format = reader.GetAudioFormat();
    return SamplesPerBlock(*reader.GetAudioStreamInfo(), format != nullptr ? format->Fields().nBlockAlign : 0);
}

inline int64_t FloorToBlock(int64_t sample, int64_t samplesPerBlock)
{
    if (samplesPerBlock <= 1) {
        return sample;
    }
    const int64_t rest = sample % samplesPerBlock;
    return sample - (rest < 0 ? rest + samplesPerBlock : rest);
}

} // namespace clipwerk::ops
