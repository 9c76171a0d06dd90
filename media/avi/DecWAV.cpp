#include "DecWAV.h"

#include "AviErrors.h"

namespace clipwerk::media {

int32_t CDecWAV::Open(const std::wstring& path)
{
    Close();
    avifile::AVIFILEINFO info;
    if (const int32_t result = OpenFile(path, info); result != 0) {
        return result;
    }
    if (const int32_t result = FindAudioStream(info); result != 0) {
        return result;
    }
    if (!HasAudio()) {
        return kNoAudioStream;
    }
    ReadAudioInfo();
    return 0;
}

} // namespace clipwerk::media
