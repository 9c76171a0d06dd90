#pragma once

#include "DecAVIAudio.h"

namespace clipwerk::media {

// Reads only the audio stream of a WAV file (one audio stream) or of an AVI file, with or
// without video; the last audio stream of the file is chosen.
class CDecWAV : public CDecAVIAudio {
public:
    // 1002 to 1005 as the other readers, 1201 when the file has no audio stream.
    int32_t Open(const std::wstring& path) override;
};

} // namespace clipwerk::media
