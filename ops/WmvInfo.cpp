// `info` for Windows Media files, through the compressed-sample reader: the profile's
// streams and formats, and one pass over the samples to count them.

#include "wmv/DecCompWMV.h"
#include "MediaInfo.h"
#include "wmf/WmfGuids.h"
#include "wmf/WmfMediaTypes.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace clipwerk::ops {

namespace {
using namespace wmf;

struct Counts {
    std::map<WORD, int64_t> samples;
    std::map<WORD, int64_t> cleanPoints;
};

HRESULT CountSample(WORD stream, QWORD, QWORD, DWORD flags, INSSBuffer*, void*, void* user)
{
    auto* counts = static_cast<Counts*>(user);
    ++counts->samples[stream];
    counts->cleanPoints[stream] += (flags & WM_SF_CLEANPOINT) != 0 ? 1 : 0;
    return S_OK;
}

uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Codec and size from the stream's media type: a video info header (the bitmap header
// follows two rectangles, two rates and the frame time, at byte 48) or a wave format.
void DescribeFormat(IWMStreamConfig* config, CStreamInfo& s)
{
    ComPtr<IWMMediaProps> props;
    if (FAILED(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(props.Put())))) {
        return;
    }
    DWORD size = 0;
    if (FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE) || size > (1u << 20)) {
        return;
    }
    std::vector<BYTE> block(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    if (FAILED(props->GetMediaType(type, &size)) || type->pbFormat == nullptr) {
        return;
    }
    const BYTE* f = type->pbFormat;
    const ULONG n = type->cbFormat;
    if (s.kind == 'v' && n >= 48 + 40) {
        const uint32_t compression = Le32(f + 48 + 16);
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>((compression >> (8 * i)) & 0xFF);
            s.codec += (c >= 0x20 && c < 0x7F) ? c : '.';
        }
        s.detail = std::to_string(static_cast<int32_t>(Le32(f + 48 + 4))) + "x" +
                   std::to_string(static_cast<int32_t>(Le32(f + 48 + 8)));
    } else if (s.kind == 'a' && n >= 16) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%04X", Le16(f));
        s.codec = text;
        s.detail = std::to_string(Le32(f + 4)) + " Hz, " + std::to_string(Le16(f + 2)) + " ch";
    }
}
} // namespace

int ReadAsfInfo(const std::wstring& path, CMediaInfo& info)
{
    wmv::SetDiagnosticSink([](const char*) {});
    wmv::CDecCompWMV reader;
    if (reader.Open(path, 0, 0xFFFFFFFFFFFFFFFFull) != 0) {
        return wmv::kErrWmvOpen;
    }
    info.container = "ASF";
    info.durationSeconds = static_cast<double>(reader.GetDuration()) / 1e7;
    wmv::CWMVCopy& engine = reader.Engine();
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    std::vector<WORD> numbers;
    for (DWORD i = 0; i < engine.m_streamCount && i < engine.m_streamTypes.size(); ++i) {
        CStreamInfo s;
        s.kind = engine.m_streamTypes[i] == WMMEDIATYPE_Video ? 'v' : engine.m_streamTypes[i] == WMMEDIATYPE_Audio ? 'a' : 's';
        s.countUnit = "samples";
        ComPtr<IWMStreamConfig> config;
        if (profile && SUCCEEDED(profile->GetStreamByNumber(engine.m_streamNumbers[i], config.Put()))) {
            DescribeFormat(config.Get(), s);
        }
        s.detail += (s.detail.empty() ? "" : ", ") + std::string("stream number ") + std::to_string(engine.m_streamNumbers[i]);
        info.streams.push_back(s);
        numbers.push_back(engine.m_streamNumbers[i]);
    }
    Counts counts;
    engine.m_sampleCallback = &CountSample;
    engine.m_callbackUserData = &counts;
    const int code = reader.Run();
    reader.Close();
    if (code != 0) {
        return code;
    }
    for (size_t i = 0; i < info.streams.size(); ++i) {
        info.streams[i].count = counts.samples[numbers[i]];
        if (info.streams[i].kind == 'v') {
            info.streams[i].keyCount = counts.cleanPoints[numbers[i]];
            if (info.durationSeconds > 0) {
                info.streams[i].rate = static_cast<double>(info.streams[i].count) / info.durationSeconds;
            }
        }
    }
    return 0;
}

} // namespace clipwerk::ops
