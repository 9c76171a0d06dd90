#include <gtest/gtest.h>

#include <cstring>

#include "AsfBuilder.h"
#include "wmf/AsfDemuxer.h"
#include "wmf/AsfStreamFormat.h"
#include "io/Endian.h"
#include "wmf/WmfHeaderInfo.h"
#include "wmf/WmfProfile.h"
#include "wmf/WmfStrings.h"

using namespace asftest;
using namespace clipwerk::wmf;
using namespace clipwerk::wmf::asf;
using clipwerk::io::GetLE32;

namespace {

// Header info over plain data, as the reader and the writer embed it.
class CTestHeader final : public CWMHeaderInfoBase {
public:
    explicit CTestHeader(Mode mode) : CWMHeaderInfoBase(mode) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

CAsfHeader ParseHeader(const CAsfLayout& layout)
{
    const std::vector<uint8_t> file = BuildAsf(layout);
    CAsfDemuxer d;
    EXPECT_EQ(d.Open(std::make_unique<CAsfMemorySource>(file.data(), file.size())), S_OK);
    return d.Header();
}

CAsfLayout RichLayout()
{
    CAsfLayout layout;
    layout.streams = {{1, false}, {2, true}};
    layout.prerollMs = 1000;
    layout.packets.push_back(OnePayload(Whole(1, 0, 1000, std::vector<uint8_t>(10, 1), true)));
    layout.headerObjects.push_back(ContentDescription(L"T", L"A", L"", L"D", L""));
    layout.headerObjects.push_back(ExtendedContentDescription({
        {L"WM/AlbumTitle", 0, Text(L"Album")},
        {L"WM/Flag", 2, {1, 0, 0, 0}},
        {L"WM/Track", 3, {7, 0, 0, 0}},
        {L"WM/Big", 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"WM/Small", 5, {9, 0}},
        {L"WM/Blob", 1, {0xAA, 0xBB, 0xCC}},
        {L"WM/BadDword", 3, {1, 2}},   // wrong size: left out
    }));
    layout.headerObjects.push_back(CodecList({{1, L"Video Codec", L"fast", {'W', 'M', 'V', '2'}},
                                            {2, L"Audio Codec", L"32 kbps", {0x61, 0x01}}}));
    layout.headerObjects.push_back(ScriptCommands({{L"URL", L"http://x", 1500}, {L"TEXT", L"hello", 2500}}));
    layout.headerObjects.push_back(StreamBitrates({{1, 300000}, {2, 32000}}));
    layout.extensionObjects.push_back(ExtendedStreamProperties(1, 250000, 2500, 666666, L"Video"));
    layout.extensionObjects.push_back(Metadata({{L"AspectRatioX", 3, {4, 0, 0, 0}, 1}, {L"IsVBR", 2, {1, 0}, 2}}, false));
    layout.extensionObjects.push_back(Metadata({{L"WM/Lyrics", 0, Text(L"la"), 2, 1}}, true));
    return layout;
}

std::vector<BYTE> AttributeValue(IWMHeaderInfo& h, WORD stream, const wchar_t* name, WMT_ATTR_DATATYPE* type)
{
    WORD length = 0;
    if (FAILED(h.GetAttributeByName(&stream, name, type, nullptr, &length))) {
        return {};
    }
    std::vector<BYTE> value(length);
    EXPECT_EQ(h.GetAttributeByName(&stream, name, type, value.data(), &length), S_OK);
    return value;
}

TEST(HeaderInfo, AttributesComeFromEveryDescriptionObjectWithTheirTypes)
{
    CTestHeader h(CWMHeaderInfoBase::Mode::kReadOnly);
    h.SetHeaderData(ParseHeader(RichLayout()).info);
    struct Case {
        WORD stream;
        const wchar_t* name;
        WMT_ATTR_DATATYPE type;
        std::vector<BYTE> value;
    };
    const Case cases[] = {
        {0, L"Title", WMT_TYPE_STRING, Text(L"T")},
        {0, L"Author", WMT_TYPE_STRING, Text(L"A")},
        {0, L"Description", WMT_TYPE_STRING, Text(L"D")},
        {0, L"WM/AlbumTitle", WMT_TYPE_STRING, Text(L"Album")},
        {0, L"WM/Flag", WMT_TYPE_BOOL, {1, 0, 0, 0}},
        {0, L"WM/Track", WMT_TYPE_DWORD, {7, 0, 0, 0}},
        {0, L"WM/Big", WMT_TYPE_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, L"WM/Small", WMT_TYPE_WORD, {9, 0}},
        {0, L"WM/Blob", WMT_TYPE_BINARY, {0xAA, 0xBB, 0xCC}},
        {1, L"AspectRatioX", WMT_TYPE_DWORD, {4, 0, 0, 0}},
        {2, L"IsVBR", WMT_TYPE_BOOL, {1, 0, 0, 0}},   // 2 bytes in the file, 4 as an attribute
        {2, L"WM/Lyrics", WMT_TYPE_STRING, Text(L"la")},
        {0, L"Duration", WMT_TYPE_QWORD, {0x80, 0x96, 0x98, 0, 0, 0, 0, 0}},   // 2 s − 1 s preroll
    };
    for (const Case& c : cases) {
        WMT_ATTR_DATATYPE type{};
        EXPECT_EQ(AttributeValue(h, c.stream, c.name, &type), c.value) << c.stream;
        EXPECT_EQ(type, c.type);
    }
    WORD stream = 0;
    WORD length = 0;
    EXPECT_EQ(h.GetAttributeByName(&stream, L"WM/BadDword", nullptr, nullptr, &length), ASF_E_NOTFOUND);
    EXPECT_EQ(h.GetAttributeByName(&stream, L"Copyright", nullptr, nullptr, &length), ASF_E_NOTFOUND);
    stream = 1;
    EXPECT_EQ(h.GetAttributeByName(&stream, L"Title", nullptr, nullptr, &length), ASF_E_NOTFOUND);
}

// The size-first protocol the copy engine uses: ask for sizes, allocate, read, by index.
TEST(HeaderInfo, ListsAttributesOfOneStreamByIndex)
{
    CTestHeader h(CWMHeaderInfoBase::Mode::kReadOnly);
    h.SetHeaderData(ParseHeader(RichLayout()).info);
    WORD count = 0;
    ASSERT_EQ(h.GetAttributeCount(2, &count), S_OK);
    ASSERT_EQ(count, 2);
    std::vector<std::wstring> names;
    for (WORD i = 0; i < count; ++i) {
        WORD stream = 2;
        WORD nameLength = 0;
        WORD valueLength = 0;
        WMT_ATTR_DATATYPE type{};
        ASSERT_EQ(h.GetAttributeByIndex(i, &stream, nullptr, &nameLength, &type, nullptr, &valueLength), S_OK);
        std::vector<WCHAR> name(nameLength);
        std::vector<BYTE> value(valueLength);
        ASSERT_EQ(h.GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type, value.data(), &valueLength),
                  S_OK);
        names.emplace_back(name.data());
        WORD tooSmall = static_cast<WORD>(valueLength - 1);
        EXPECT_EQ(h.GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type, value.data(), &tooSmall),
                  ASF_E_BUFFERTOOSMALL);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"IsVBR", L"WM/Lyrics"}));
    WORD stream = 2;
    WORD a = 0;
    WORD b = 0;
    EXPECT_EQ(h.GetAttributeByIndex(count, &stream, nullptr, &a, nullptr, nullptr, &b), E_INVALIDARG);
    WORD language = 0;
    WORD n = 0;
    EXPECT_EQ(h.GetAttributeIndices(2, L"WM/Lyrics", nullptr, nullptr, &n), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(h.GetAttributeIndices(2, L"WM/Lyrics", &language, nullptr, &n), S_OK);
    EXPECT_EQ(n, 0);   // the lyrics are in language 1
}

// A cover picture beyond 16-bit lengths must not break the by-index walk of the first
// interface; the extended methods still reach it.
TEST(HeaderInfo, ValuesBeyondShortLengthsAreSeenOnlyByTheExtendedMethods)
{
    CAsfLayout layout = RichLayout();
    const std::vector<uint8_t> picture(70000, 0x5A);
    layout.extensionObjects.push_back(Metadata({{L"WM/Picture", 1, picture, 0, 0}}, true));
    CTestHeader h(CWMHeaderInfoBase::Mode::kReadOnly);
    h.SetHeaderData(ParseHeader(layout).info);
    WORD shortCount = 0;
    ASSERT_EQ(h.GetAttributeCount(0, &shortCount), S_OK);
    for (WORD i = 0; i < shortCount; ++i) {
        WORD stream = 0, nameLength = 0, valueLength = 0;
        ASSERT_EQ(h.GetAttributeByIndex(i, &stream, nullptr, &nameLength, nullptr, nullptr, &valueLength), S_OK);
    }
    WORD stream = 0, length = 0;
    EXPECT_EQ(h.GetAttributeByName(&stream, L"WM/Picture", nullptr, nullptr, &length), ASF_E_NOTFOUND);
    WORD index = 0, found = 1;
    ASSERT_EQ(h.GetAttributeIndices(0, L"WM/Picture", nullptr, &index, &found), S_OK);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(index, shortCount);   // after every short one in this file
    WORD nameLength = 0;
    DWORD size = 0;
    WMT_ATTR_DATATYPE type{};
    ASSERT_EQ(h.GetAttributeByIndexEx(0, index, nullptr, &nameLength, &type, nullptr, nullptr, &size), S_OK);
    EXPECT_EQ(size, picture.size());
    EXPECT_EQ(type, WMT_TYPE_BINARY);
}

TEST(HeaderInfo, ReportsCodecDescriptionsAndScripts)
{
    CTestHeader h(CWMHeaderInfoBase::Mode::kReadOnly);
    h.SetHeaderData(ParseHeader(RichLayout()).info);
    DWORD codecs = 0;
    ASSERT_EQ(h.GetCodecInfoCount(&codecs), S_OK);
    ASSERT_EQ(codecs, 2u);
    const WMT_CODEC_INFO_TYPE types[] = {WMT_CODECINFO_VIDEO, WMT_CODECINFO_AUDIO};
    const wchar_t* names[] = {L"Video Codec", L"Audio Codec"};
    for (DWORD i = 0; i < codecs; ++i) {
        WORD nameLength = 0, descriptionLength = 0, infoLength = 0;
        WMT_CODEC_INFO_TYPE type{};
        ASSERT_EQ(h.GetCodecInfo(i, &nameLength, nullptr, &descriptionLength, nullptr, &type, &infoLength, nullptr),
                  S_OK);
        std::vector<WCHAR> name(nameLength), description(descriptionLength);
        std::vector<BYTE> info(infoLength);
        ASSERT_EQ(h.GetCodecInfo(i, &nameLength, name.data(), &descriptionLength, description.data(), &type,
                                 &infoLength, info.data()),
                  S_OK);
        EXPECT_EQ(type, types[i]);
        EXPECT_STREQ(name.data(), names[i]);
    }
    WORD scripts = 0;
    ASSERT_EQ(h.GetScriptCount(&scripts), S_OK);
    ASSERT_EQ(scripts, 2);
    WORD typeLength = 0, commandLength = 0;
    QWORD time = 0;
    ASSERT_EQ(h.GetScript(1, nullptr, &typeLength, nullptr, &commandLength, &time), S_OK);
    std::vector<WCHAR> type(typeLength), command(commandLength);
    ASSERT_EQ(h.GetScript(1, type.data(), &typeLength, command.data(), &commandLength, &time), S_OK);
    EXPECT_STREQ(type.data(), L"TEXT");
    EXPECT_STREQ(command.data(), L"hello");
    EXPECT_EQ(time, 25000000u);
}

TEST(HeaderInfo, WritableHeaderRefusesComputedAttributesAndReadOnlyRefusesAll)
{
    CTestHeader writable(CWMHeaderInfoBase::Mode::kWritable);
    const std::vector<BYTE> title = Text(L"New");
    const QWORD duration = 5;
    EXPECT_EQ(writable.SetAttribute(0, L"Title", WMT_TYPE_STRING, title.data(), static_cast<WORD>(title.size())),
              S_OK);
    EXPECT_EQ(writable.SetAttribute(0, L"Duration", WMT_TYPE_QWORD, reinterpret_cast<const BYTE*>(&duration), 8),
              E_INVALIDARG);
    EXPECT_EQ(writable.SetAttribute(3, L"WM/Odd", WMT_TYPE_DWORD, title.data(), 3), E_INVALIDARG);
    EXPECT_EQ(writable.AddScript(L"URL", L"x", 7), S_OK);
    EXPECT_EQ(writable.AddCodecInfo(L"c", L"d", WMT_CODECINFO_AUDIO, 2, title.data()), S_OK);
    const CWMHeaderData data = writable.HeaderData();
    ASSERT_EQ(data.attributes.size(), 1u);
    EXPECT_EQ(data.attributes[0].value, title);
    ASSERT_EQ(data.scripts.size(), 1u);
    EXPECT_EQ(data.scripts[0].time, 7u);
    ASSERT_EQ(data.codecs.size(), 1u);

    CTestHeader readOnly(CWMHeaderInfoBase::Mode::kReadOnly);
    EXPECT_EQ(readOnly.SetAttribute(0, L"Title", WMT_TYPE_STRING, title.data(), static_cast<WORD>(title.size())),
              NS_E_INVALID_REQUEST);
    EXPECT_EQ(readOnly.AddScript(L"URL", L"x", 7), NS_E_INVALID_REQUEST);
}

// ---- profile ---------------------------------------------------------------------------------

ComPtr<IWMProfile> ProfileOf(const CAsfLayout& layout)
{
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(WMCreateProfile(ParseHeader(layout).profile, profile.Put()), S_OK);
    return profile;
}

template <class T>
ComPtr<T> As(IUnknown* object, REFIID iid)
{
    ComPtr<T> out;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(out.Put())), S_OK);
    return out;
}

TEST(Profile, StreamsCarryTheFileSettings)
{
    ComPtr<IWMProfile> profile = ProfileOf(RichLayout());
    DWORD count = 0;
    ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    ComPtr<IWMStreamConfig> video, audio;
    ASSERT_EQ(profile->GetStream(0, video.Put()), S_OK);
    ASSERT_EQ(profile->GetStreamByNumber(2, audio.Put()), S_OK);
    DWORD bitrate = 0, window = 0;
    video->GetBitrate(&bitrate);
    video->GetBufferWindow(&window);
    EXPECT_EQ(bitrate, 300000u);   // the bitrate object wins over the extended properties
    EXPECT_EQ(window, 2500u);
    audio->GetBufferWindow(&window);
    EXPECT_EQ(window, 1000u);      // no extended properties: the preroll
    WORD nameLength = 0;
    ASSERT_EQ(video->GetStreamName(nullptr, &nameLength), S_OK);
    std::vector<WCHAR> name(nameLength);
    video->GetStreamName(name.data(), &nameLength);
    EXPECT_STREQ(name.data(), L"Video");

    // Media types as one block, the format right behind the record.
    auto props = As<IWMMediaProps>(video.Get(), IID_IWMMediaProps);
    DWORD size = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    ASSERT_EQ(size, sizeof(WM_MEDIA_TYPE) + kVideoInfoHeaderSize);
    std::vector<uint8_t> block(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    DWORD small = size - 1;
    EXPECT_EQ(props->GetMediaType(type, &small), ASF_E_BUFFERTOOSMALL);
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_EQ(type->majortype, WMMEDIATYPE_Video);
    EXPECT_EQ(type->formattype, WMFORMAT_VideoInfo);
    EXPECT_EQ(type->subtype, MediaSubtypeFromCode(0x32564D57));
    EXPECT_EQ(type->pbFormat, block.data() + sizeof(WM_MEDIA_TYPE));
    EXPECT_EQ(GetLE32(type->pbFormat + kVideoInfoBitRateOffset), 300000u);
    EXPECT_EQ(clipwerk::io::GetLE64(type->pbFormat + 40), 666666u);
    EXPECT_EQ(GetLE32(type->pbFormat + kVideoInfoBitmapOffset + 4), 160u);

    auto audioProps = As<IWMMediaProps>(audio.Get(), IID_IWMMediaProps);
    ASSERT_EQ(audioProps->GetMediaType(nullptr, &size), S_OK);
    block.assign(size, 0);
    type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    ASSERT_EQ(audioProps->GetMediaType(type, &size), S_OK);
    EXPECT_EQ(type->formattype, WMFORMAT_WaveFormatEx);
    EXPECT_EQ(GetLE32(type->pbFormat + kWaveFormatAvgBytesOffset), 4000u);

    // "_VBRENABLED" from the stream's IsVBR metadata, read the way the copy engine reads it.
    for (const auto& [config, expected] : {std::pair{video.Get(), 0u}, std::pair{audio.Get(), 1u}}) {
        auto vault = As<IWMPropertyVault>(config, IID_IWMPropertyVault);
        DWORD flag = 99;
        DWORD flagSize = sizeof flag;
        WMT_ATTR_DATATYPE vaultType{};
        ASSERT_EQ(vault->GetPropertyByName(g_wszVBREnabled, &vaultType, reinterpret_cast<BYTE*>(&flag), &flagSize),
                  S_OK);
        EXPECT_EQ(flag, expected);
    }
}

TEST(Profile, ConfigurationsAreCopiesUntilReconfigured)
{
    ComPtr<IWMProfile> profile = ProfileOf(RichLayout());
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(profile->GetStreamByNumber(2, config.Put()), S_OK);
    ASSERT_EQ(config->SetBufferWindow(4321), S_OK);
    ComPtr<IWMStreamConfig> again;
    profile->GetStreamByNumber(2, again.Put());
    DWORD window = 0;
    again->GetBufferWindow(&window);
    EXPECT_EQ(window, 1000u);
    ASSERT_EQ(profile->ReconfigStream(config.Get()), S_OK);
    profile->GetStreamByNumber(2, again.Put());
    again->GetBufferWindow(&window);
    EXPECT_EQ(window, 4321u);
    config->SetStreamNumber(9);
    EXPECT_EQ(profile->ReconfigStream(config.Get()), E_INVALIDARG);   // no stream 9 to replace
}

// Keeping one stream under a new number: take it, remove all, renumber, add it back.
TEST(Profile, AStreamCanBeRenumberedIntoAnEmptiedProfile)
{
    ComPtr<IWMProfile> profile = ProfileOf(RichLayout());
    ComPtr<IWMStreamConfig> kept;
    ASSERT_EQ(profile->GetStreamByNumber(2, kept.Put()), S_OK);
    ASSERT_EQ(profile->RemoveStreamByNumber(1), S_OK);
    ASSERT_EQ(profile->RemoveStreamByNumber(2), S_OK);
    EXPECT_EQ(profile->RemoveStreamByNumber(2), E_INVALIDARG);
    EXPECT_EQ(kept->SetStreamNumber(0), E_INVALIDARG);
    EXPECT_EQ(kept->SetStreamNumber(128), E_INVALIDARG);
    ASSERT_EQ(kept->SetStreamNumber(1), S_OK);
    ASSERT_EQ(profile->AddStream(kept.Get()), S_OK);
    EXPECT_EQ(profile->AddStream(kept.Get()), E_INVALIDARG);   // number 1 is taken now
    CWMProfileData data;
    ASSERT_EQ(WMGetProfileData(profile.Get(), &data), S_OK);
    ASSERT_EQ(data.streams.size(), 1u);
    EXPECT_EQ(data.streams[0].number, 1);
    EXPECT_EQ(data.streams[0].majorType, WMMEDIATYPE_Audio);
    EXPECT_TRUE(data.streams[0].IsVbr());
}

TEST(Profile, NewStreamsGetTheFormatTypeOfTheirKind)
{
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(WMCreateProfile(CWMProfileData{}, profile.Put()), S_OK);
    for (const auto& [major, format] :
         {std::pair{WMMEDIATYPE_Audio, WMFORMAT_WaveFormatEx}, std::pair{WMMEDIATYPE_Video, WMFORMAT_VideoInfo}}) {
        ComPtr<IWMStreamConfig> config;
        ASSERT_EQ(profile->CreateNewStream(major, config.Put()), S_OK);
        CWMStreamData data;
        ASSERT_EQ(WMGetStreamData(config.Get(), &data), S_OK);
        EXPECT_EQ(data.majorType, major);
        EXPECT_EQ(data.formatType, format);
        EXPECT_EQ(data.number, 0);
    }
    ComPtr<IWMStreamConfig> none;
    EXPECT_EQ(profile->CreateNewStream(GUID_NULL, none.Put()), E_INVALIDARG);
}

// The muxer stores what the demuxer read: the conversion holds both ways.
TEST(StreamFormat, TypeSpecificDataSurvivesTheRoundTrip)
{
    const CAsfHeader header = ParseHeader(RichLayout());
    const std::vector<uint8_t> file = BuildAsf(RichLayout());
    for (const CWMStreamData& s : header.profile.streams) {
        const std::vector<uint8_t> stored = AsfTypeSpecificData(s);
        ASSERT_FALSE(stored.empty());
        CWMStreamData back;
        ASSERT_TRUE(MediaTypeFromAsf(AsfStreamTypeOf(s), stored.data(), stored.size(), back));
        EXPECT_EQ(back.majorType, s.majorType);
        EXPECT_EQ(back.subtype, s.subtype);
        EXPECT_EQ(AsfTypeSpecificData(back), stored);
        // And it is byte for byte what the file holds.
        EXPECT_NE(std::search(file.begin(), file.end(), stored.begin(), stored.end()), file.end());
    }
}

} // namespace
