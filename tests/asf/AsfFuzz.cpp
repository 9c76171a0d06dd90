// Opens and reads an ASF file from the fuzz bytes: header, profile, header information (the
// attributes, codec descriptions and scripts through the reader's IWMHeaderInfo3 methods) and
// every sample.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "wmf/AsfDemuxer.h"
#include "wmf/WmfHeaderInfo.h"

namespace {

using namespace clipwerk::wmf;

// The header information of the reader on its own: the reader object embeds the same base
// and hands it the demuxer's header data on opening.
class CHeaderProbe final : public CWMHeaderInfoBase {
public:
    CHeaderProbe() : CWMHeaderInfoBase(Mode::kReadOnly) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// Every attribute of a stream through both kinds of lookup, each value asked for its size
// first and then fetched into a buffer of that size; a lookup that disagrees with the data
// the header was parsed into is a fault.
void WalkAttributes(CHeaderProbe& info, const CWMHeaderData& data, WORD stream)
{
    WORD count = 0;
    if (FAILED(info.GetAttributeCount(stream, &count))) {
        std::abort();
    }
    for (WORD i = 0; i < count; ++i) {
        WORD streamNum = stream;
        WORD nameLen = 0;
        WORD valueLen = 0;
        WMT_ATTR_DATATYPE type{};
        if (FAILED(info.GetAttributeByIndex(i, &streamNum, nullptr, &nameLen, &type, nullptr, &valueLen))) {
            continue; // a name too long for a 16-bit length
        }
        std::vector<WCHAR> name(nameLen);
        std::vector<BYTE> value(valueLen);
        if (FAILED(info.GetAttributeByIndex(i, &streamNum, name.data(), &nameLen, &type, value.data(), &valueLen)) ||
            nameLen == 0 || name[nameLen - 1] != 0) {
            std::abort();
        }
        WORD byNameLen = 0;
        streamNum = stream;
        info.GetAttributeByName(&streamNum, name.data(), &type, nullptr, &byNameLen);
    }
    for (const CWMAttribute& a : data.attributes) {
        if (a.stream != stream || a.name.find(L'\0') != std::wstring::npos) {
            continue; // a name with a zero in it cannot be asked for by name
        }
        WORD found = 0;
        if (FAILED(info.GetAttributeIndices(stream, a.name.c_str(), nullptr, nullptr, &found)) || found == 0) {
            std::abort();
        }
        std::vector<WORD> indices(found);
        if (FAILED(info.GetAttributeIndices(stream, a.name.c_str(), nullptr, indices.data(), &found))) {
            std::abort();
        }
        for (WORD index : indices) {
            WORD nameLen = 0;
            DWORD valueLen = 0;
            WMT_ATTR_DATATYPE type{};
            WORD lang = 0;
            if (SUCCEEDED(info.GetAttributeByIndexEx(stream, index, nullptr, &nameLen, &type, &lang, nullptr,
                                                     &valueLen))) {
                std::vector<WCHAR> name(nameLen);
                std::vector<BYTE> value(valueLen);
                if (FAILED(info.GetAttributeByIndexEx(stream, index, name.data(), &nameLen, &type, &lang,
                                                      value.data(), &valueLen))) {
                    std::abort();
                }
            }
        }
    }
}

void WalkHeaderInfo(const asf::CAsfHeader& header)
{
    CHeaderProbe info;
    info.SetHeaderData(header.info);
    std::set<WORD> streams = {0};
    for (const CWMAttribute& a : header.info.attributes) {
        streams.insert(a.stream);
    }
    for (WORD stream : streams) {
        WalkAttributes(info, header.info, stream);
    }
    WORD scripts = 0;
    info.GetScriptCount(&scripts);
    for (WORD i = 0; i < scripts; ++i) {
        WORD typeLen = 0;
        WORD commandLen = 0;
        QWORD time = 0;
        if (SUCCEEDED(info.GetScript(i, nullptr, &typeLen, nullptr, &commandLen, &time))) {
            std::vector<WCHAR> type(typeLen);
            std::vector<WCHAR> command(commandLen);
            info.GetScript(i, type.data(), &typeLen, command.data(), &commandLen, &time);
        }
    }
    DWORD codecs = 0;
    info.GetCodecInfoCount(&codecs);
    for (DWORD i = 0; i < codecs; ++i) {
        WORD nameLen = 0;
        WORD descriptionLen = 0;
        WORD infoLen = 0;
        WMT_CODEC_INFO_TYPE type{};
        if (SUCCEEDED(info.GetCodecInfo(i, &nameLen, nullptr, &descriptionLen, nullptr, &type, &infoLen, nullptr))) {
            std::vector<WCHAR> name(nameLen);
            std::vector<WCHAR> description(descriptionLen);
            std::vector<BYTE> bytes(infoLen);
            info.GetCodecInfo(i, &nameLen, name.data(), &descriptionLen, description.data(), &type, &infoLen,
                              bytes.data());
        }
    }
    // A read-only header refuses every change.
    if (info.AddScript(L"TEXT", L"x", 0) != NS_E_INVALID_REQUEST) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace clipwerk::wmf;
    using asf::kMaxTimeHns;
    asf::CAsfDemuxer demuxer;
    if (FAILED(demuxer.Open(std::make_unique<asf::CAsfMemorySource>(data, size)))) {
        return 0;
    }
    WalkHeaderInfo(demuxer.Header());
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
