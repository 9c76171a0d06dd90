// Opens and reads an ASF file from the fuzz bytes: header, profile, header information and
// every sample.
#include <cstddef>
#include <cstdint>

#include "wmf/AsfDemuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace clipwerk::wmf;
    using asf::kMaxTimeHns;
    asf::CAsfDemuxer demuxer;
    if (FAILED(demuxer.Open(std::make_unique<asf::CAsfMemorySource>(data, size)))) {
        return 0;
    }
    ComPtr<IWMProfile> profile;
    if (SUCCEEDED(WMCreateProfile(demuxer.Header().profile, profile.Put()))) {
        DWORD count = 0;
        profile->GetStreamCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            ComPtr<IWMStreamConfig> config;
            ComPtr<IWMMediaProps> props;
            if (SUCCEEDED(profile->GetStream(i, config.Put())) &&
                SUCCEEDED(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(props.Put())))) {
                DWORD typeSize = 0;
                props->GetMediaType(nullptr, &typeSize);
            }
        }
    }
    size_t bytes = 0;
    asf::CAsfSample sample;
    while (demuxer.NextSample(sample) == S_OK) {
        bytes += sample.data.size();
    }
    demuxer.SeekToTime(10000000);
    demuxer.NextSample(sample);
    // A start near a time taken from the input, read to the end.
    uint64_t time = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) {
        time = (time << 8) | data[size - 1 - i];
    }
    demuxer.StartNear(time % (demuxer.Header().DurationHns() + 2) + (time >> 62) * kMaxTimeHns);
    while (demuxer.NextSample(sample) == S_OK) {
        bytes += sample.data.size();
    }
    return bytes == SIZE_MAX ? 1 : 0;
}
