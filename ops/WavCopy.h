#pragma once

#include <cstdint>
#include <functional>

namespace clipwerk::media {
class CAudioFormatBlock;
class CDecWAV;
class CWaveFileACM;
} // namespace clipwerk::media

// The copy loop of the WAV operations: a file's stored sound, from the reader's position,
// into a WAV writer, as stored. Fixed-size samples are read by the byte count of what is
// left, sound stored one frame per chunk one chunk at a time whatever its size; an empty
// chunk is empty, not the end.
namespace clipwerk::ops {

struct CWavCopyRange {
    int64_t end = 0;          // the sample the copy stops before
    int64_t skipBytes = 0;    // bytes at the start left out (a frame that began earlier)
    int64_t keepBytes = -1;   // bytes written at most after those; -1: all
    // More sound follows in the output: a last piece of a block is completed (ADPCM, whose
    // samples then decode) or left out, so the next sound starts on a block.
    bool moreFollows = false;
    int64_t chunkBytes = 400000;   // the most one read takes
};

// Gives writer the format, with nAvgBytesPerSec replaced by bytesPerSecond (rounded) when
// that is above 0: the byte rate of variable-rate frames as the output holds them.
void SetWavFormat(media::CWaveFileACM& writer, const media::CAudioFormatBlock& format, double bytesPerSecond);

// goOn(before, after): called after every piece with the reader's position before and after
// it; false ends the copy (a stop). 0, or 1007 when a read fails, 502 when a write does.
int CopyWavSound(media::CDecWAV& reader, media::CWaveFileACM& writer, const CWavCopyRange& range,
                 const std::function<bool(int64_t before, int64_t after)>& goOn);

} // namespace clipwerk::ops
