#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The sound of a file without pictures, for the preview: its lowest and highest sample in
// every 10 ms, decoded with libavcodec from the sound stream as our readers store it.
namespace clipwerk::preview {

struct CWaveform {
    static constexpr int64_t kBinMs = 10;
    std::vector<float> low;    // per bin, -1 … 1 (all channels together)
    std::vector<float> high;
    int64_t durationMs = 0;
};

// No sound stream the preview can read or decode.
inline constexpr int kNoSound = 1201;

// Reads the first sound stream of an AVI or WAV file or of an ASF (WMA) file. stop, when
// given, is asked now and then; true ends the reading with what was read so far.
int ReadWaveform(const std::wstring& path, CWaveform& out, const std::function<bool()>& stop = {});

} // namespace clipwerk::preview
