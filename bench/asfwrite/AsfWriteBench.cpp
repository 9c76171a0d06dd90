// Writes MEGABYTES of synthetic samples (a 25 fps video stream of 40 KB frames with a key
// frame every second, and a 44 100 Hz audio stream of 4 KB blocks) through the writer and
// prints the throughput and the peak memory. Usage: asfwrite_bench OUT [MEGABYTES].
#include "wmf/WmfBuffer.h"
#include "wmf/WmfInterfaces.h"
#include "wmf/WmfProfile.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace clipwerk::wmf;

namespace {

CWMStreamData VideoStream()
{
    CWMStreamData s;
    s.number = 1;
    s.majorType = WMMEDIATYPE_Video;
    s.subtype = MediaSubtypeFromCode(0x32564D57); // "WMV2"
    s.formatType = WMFORMAT_VideoInfo;
    s.format.assign(kVideoInfoHeaderSize, 0);
    VIDEOINFOHEADER v{};
    v.AvgTimePerFrame = 400'000;
    v.bmiHeader.biSize = 40;
    v.bmiHeader.biWidth = 1280;
    v.bmiHeader.biHeight = 720;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biCompression = 0x32564D57;
    std::memcpy(s.format.data(), &v, sizeof v);
    s.bitrate = 8'000'000;
    s.bufferWindow = 3000;
    return s;
}

CWMStreamData AudioStream()
{
    CWMStreamData s;
    s.number = 2;
    s.majorType = WMMEDIATYPE_Audio;
    s.subtype = MediaSubtypeFromCode(0x161);
    s.formatType = WMFORMAT_WaveFormatEx;
    WAVEFORMATEX w{0x161, 2, 44100, 16000, 4096, 16, 0};
    s.format.assign(reinterpret_cast<const uint8_t*>(&w), reinterpret_cast<const uint8_t*>(&w) + sizeof w);
    s.bitrate = 128'000;
    s.bufferWindow = 3000;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: asfwrite_bench OUT [MEGABYTES]\n");
        return 2;
    }
    const std::string out = argv[1];
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 400;
    CWMProfileData data;
    data.streams = {VideoStream(), AudioStream()};
    ComPtr<IWMProfile> profile;
    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterAdvanced> advanced;
    if (FAILED(WMCreateProfile(data, profile.Put())) || FAILED(WMCreateWriter(nullptr, writer.Put())) ||
        FAILED(writer->QueryInterface(IID_IWMWriterAdvanced, reinterpret_cast<void**>(advanced.Put()))) ||
        FAILED(writer->SetProfile(profile.Get())) ||
        FAILED(writer->SetOutputFilename(std::wstring(out.begin(), out.end()).c_str())) ||
        FAILED(writer->BeginWriting())) {
        std::fprintf(stderr, "asfwrite_bench: cannot set up the writer\n");
        return 1;
    }
    std::string video(40'000, 'v');
    std::string audio(4096, 'a');
    const auto start = std::chrono::steady_clock::now();
    const auto total = static_cast<uint64_t>(megabytes * 1e6);
    uint64_t written = 0;
    QWORD videoTime = 0;
    QWORD audioTime = 0;
    for (uint64_t frame = 0; written < total; ++frame) {
        video[0] = static_cast<char>(frame);
        const auto v = ComPtr<INSSBuffer>::Attach(CWMSampleBuffer::CreateFrom(video.data(), static_cast<DWORD>(video.size())));
        if (FAILED(advanced->WriteStreamSample(1, videoTime, 0, 400'000, frame % 25 == 0 ? WM_SF_CLEANPOINT : 0, v.Get()))) {
            std::fprintf(stderr, "asfwrite_bench: write failed\n");
            return 1;
        }
        written += video.size();
        videoTime += 400'000;
        while (audioTime < videoTime) {
            const auto a = ComPtr<INSSBuffer>::Attach(CWMSampleBuffer::CreateFrom(audio.data(), static_cast<DWORD>(audio.size())));
            advanced->WriteStreamSample(2, audioTime, 0, 2'560'000, WM_SF_CLEANPOINT, a.Get());
            written += audio.size();
            audioTime += 2'560'000; // 4096 bytes at 16 000 bytes per second
        }
    }
    if (FAILED(writer->EndWriting())) {
        std::fprintf(stderr, "asfwrite_bench: EndWriting failed\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("asfwrite: %.0f MB of samples in %.3f s = %.0f MB/s, peak memory %ld KB\n", written / 1e6, seconds,
                written / 1e6 / seconds, usage.ru_maxrss);
    return 0;
}
