#include "AacSound.h"

#include "acm/Aac.h"
#include "avi/AudioFormatBlock.h"
#include "avi/DecAVIAudio.h"
#include "io/FileIo.h"

namespace clipwerk::ops {

bool IsRawAac(const media::CAudioFormatBlock* format)
{
    return format != nullptr && acm::IsRawAacTag(format->Fields().wFormatTag);
}

std::wstring SoundFileExtension(const media::CDecAVIAudio& reader)
{
    return IsRawAac(reader.GetAudioFormat()) ? L".aac" : L".wav";
}

int RefuseAacInWav(const media::CDecAVIAudio& reader, const std::wstring& input, std::wstring& detail)
{
    if (!IsRawAac(reader.GetAudioFormat())) {
        return 0;
    }
    detail = io::ForDisplay(input);
    return kAacCannotBeWav;
}

int CheckAdtsSound(const media::CDecAVIAudio& reader, const std::wstring& input, std::wstring& detail)
{
    const media::CAudioFormatBlock* format = reader.GetAudioFormat();
    if (!IsRawAac(format)) {
        return 0;
    }
    // The configuration is the format's extra bytes, behind the 18 of WAVEFORMATEX.
    const size_t extra = format->Size() > 18 ? format->Size() - 18 : 0;
    acm::CAdtsConfig config;
    if (reader.GetAudioStreamInfo()->dwSampleSize == 0 && acm::ParseAdtsConfig(format->Data() + 18, extra, config)) {
        return 0;
    }
    detail = io::ForDisplay(input);
    return kAacCannotBeAdts;
}

} // namespace clipwerk::ops
