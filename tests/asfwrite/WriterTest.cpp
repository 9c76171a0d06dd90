#include "wmf/AsfGuids.h"
#include "wmf/AsfStreamFormat.h"
#include "FixtureSamples.h"
#include "tests/support/MediaProbe.h"
#include "wmf/WmfBuffer.h"
#include "wmf/WmfInterfaces.h"
#include "wmf/WmfProfile.h"
#include "wmf/WmfStrings.h"
#include "WriterFeed.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cctype>
#include <cstdlib>

using namespace clipwerk::wmf;
namespace fs = std::filesystem;

namespace {

double Seconds(const std::string& s) { return s.empty() ? -1.0 : std::atof(s.c_str()); }

HRESULT SetText(IWMHeaderInfo* header, WORD stream, const WCHAR* name, const std::wstring& text)
{
    const std::vector<uint8_t> value = WideToUtf16Le(text);
    return header->SetAttribute(stream, name, WMT_TYPE_STRING, value.data(), static_cast<WORD>(value.size()));
}

// Time and key flag of every packet of one stream, as ffprobe lists them.
std::string PacketTimesAndFlags(const fs::path& file, const char* stream)
{
    return testsupport::Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                             "packet=pts,flags", "-of", "csv=p=0", file.string()})
        .out;
}

class WriterFromFixture : public ::testing::TestWithParam<const char*> {};

std::string CaseName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

} // namespace

// The writer's calling order as the media layer uses it, fed with every sample of a fixture.
TEST_P(WriterFromFixture, WritesAFileThatFfmpegReadsLikeTheSource)
{
    const asftest::Source src = asftest::LoadSource(GetParam());
    const fs::path out = testsupport::TempDir(std::string("writer_") + CaseName({GetParam(), 0})) / "out.wmv";
    asftest::WriterSession w(src, out);
    ASSERT_EQ(w.Open(), S_OK);
    ASSERT_EQ(SetText(w.header.Get(), 0, g_wszWMTitle, L"Written Title"), S_OK);
    ASSERT_EQ(SetText(w.header.Get(), 0, g_wszWMAuthor, L"Written Author"), S_OK);
    ASSERT_EQ(SetText(w.header.Get(), 0, g_wszWMCopyright, L"Written Copyright"), S_OK);
    ASSERT_EQ(w.writer->BeginWriting(), S_OK);
    for (const auto& it : src.items) {
        ASSERT_EQ(w.Write(it), S_OK);
    }
    ASSERT_EQ(w.writer->EndWriting(), S_OK);

    const auto probe = testsupport::ProbeErrors(out);
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.err, "");
    const fs::path in = testsupport::Fixture(GetParam());
    for (char type : {'v', 'a'}) {
        EXPECT_EQ(testsupport::PacketHashesOfType(out, type), testsupport::PacketHashesOfType(in, type)) << type;
    }
    for (const char* stream : {"v:0", "a:0"}) {
        const std::string expected = PacketTimesAndFlags(in, stream);
        EXPECT_EQ(PacketTimesAndFlags(out, stream), expected) << stream;
    }
    EXPECT_NEAR(Seconds(testsupport::ProbeValue(out, "format=duration")),
                Seconds(testsupport::ProbeValue(in, "format=duration")), 0.07);
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=title"), "Written Title");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=artist"), "Written Author");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=copyright"), "Written Copyright");

    const auto seek = testsupport::Run({"ffmpeg", "-v", "error", "-ss", "1.2", "-i", out.string(), "-f", "null", "-"});
    EXPECT_EQ(seek.exitCode, 0);
    EXPECT_EQ(seek.err, "");
    const asftest::File f = asftest::Read(out);
    const bool hasVideo = !testsupport::PacketHashesOfType(in, 'v').empty();
    EXPECT_EQ(f.FindTrailing("33000890-E5B1-11CF-89F4-00A0C90349CB").size(), hasVideo ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WriterFromFixture,
                         ::testing::Values("wmv/wmv2_wmav2.wmv", "wmv/msmpeg4v3.asf", "wmv/wmav2_only.wma"), CaseName);

TEST(Writer, RefusesReadOnlyAttributesAndKeepsTheOthers)
{
    IWMWriter* raw = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &raw), S_OK);
    const auto writer = ComPtr<IWMWriter>::Attach(raw);
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(writer->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(header.Put())), S_OK);
    const DWORD one = 1;
    const QWORD big = 123456789;
    const struct {
        const WCHAR* name;
        WMT_ATTR_DATATYPE type;
        const void* value;
        WORD size;
    } readOnly[] = {
        {L"Duration", WMT_TYPE_QWORD, &big, 8},     {L"Bitrate", WMT_TYPE_DWORD, &one, 4},
        {L"Seekable", WMT_TYPE_BOOL, &one, 4},      {L"Broadcast", WMT_TYPE_BOOL, &one, 4},
        {L"Is_Protected", WMT_TYPE_BOOL, &one, 4},  {L"HasAudio", WMT_TYPE_BOOL, &one, 4},
        {L"HasVideo", WMT_TYPE_BOOL, &one, 4},      {L"FileSize", WMT_TYPE_QWORD, &big, 8},
        {L"NumberOfFrames", WMT_TYPE_QWORD, &big, 8}, {L"Stridable", WMT_TYPE_BOOL, &one, 4},
    };
    for (const auto& a : readOnly) {
        EXPECT_EQ(header->SetAttribute(0, a.name, a.type, static_cast<const BYTE*>(a.value), a.size), E_INVALIDARG)
            << std::string(a.name, a.name + WideLength(a.name));
    }
    EXPECT_EQ(SetText(header.Get(), 0, L"WM/AlbumTitle", L"Album"), S_OK);
    WORD count = 0;
    ASSERT_EQ(header->GetAttributeCount(0, &count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST(Writer, RefusesSamplesOfStreamsNotInTheProfile)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmv2_wmav2.wmv");
    const fs::path out = testsupport::TempDir("writer_unknown_stream") / "out.wmv";
    asftest::WriterSession w(src, out);
    ASSERT_EQ(w.Open(), S_OK);
    ASSERT_EQ(w.writer->BeginWriting(), S_OK);
    const auto stray = ComPtr<INSSBuffer>::Attach(CWMSampleBuffer::CreateFrom("abc", 3));
    for (WORD number : {WORD{0}, WORD{5}, WORD{127}, WORD{300}}) {
        EXPECT_TRUE(FAILED(w.advanced->WriteStreamSample(number, 0, 0, 0, WM_SF_CLEANPOINT, stray.Get()))) << number;
    }
    EXPECT_EQ(w.advanced->WriteStreamSample(1, 0, 0, 0, 0, nullptr), E_POINTER);
    // The refusals leave the file intact: the real samples still make a complete copy.
    for (const auto& it : src.items) {
        ASSERT_EQ(w.Write(it), S_OK);
    }
    ASSERT_EQ(w.writer->EndWriting(), S_OK);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'v'),
              testsupport::PacketHashesOfType(testsupport::Fixture("wmv/wmv2_wmav2.wmv"), 'v'));
}

TEST(Writer, EnforcesTheCallingOrder)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmav2_only.wma");
    const fs::path out = testsupport::TempDir("writer_order") / "out.wma";
    asftest::WriterSession w(src, out);
    IWMWriter* writer = w.writer.Get();
    DWORD inputs = 0;
    EXPECT_EQ(writer->BeginWriting(), NS_E_INVALID_REQUEST); // no profile, no file name
    EXPECT_EQ(writer->GetInputCount(&inputs), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer->EndWriting(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer->SetProfile(nullptr), E_POINTER);
    EXPECT_EQ(writer->SetOutputFilename(L""), E_INVALIDARG);
    ASSERT_EQ(writer->SetProfile(w.profile.Get()), S_OK);
    EXPECT_EQ(writer->BeginWriting(), NS_E_INVALID_REQUEST); // still no file name
    ASSERT_EQ(writer->GetInputCount(&inputs), S_OK);
    EXPECT_EQ(inputs, src.file.streams.size());
    EXPECT_EQ(writer->SetInputProps(inputs, nullptr), E_INVALIDARG);
    ASSERT_EQ(writer->SetOutputFilename(out.wstring().c_str()), S_OK);

    const auto sample = ComPtr<INSSBuffer>::Attach(CWMSampleBuffer::CreateFrom("x", 1));
    const WORD stream = src.file.streams[0].number;
    EXPECT_EQ(w.advanced->WriteStreamSample(stream, 0, 0, 0, 0, sample.Get()), NS_E_INVALID_REQUEST);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    EXPECT_EQ(writer->BeginWriting(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer->SetProfile(w.profile.Get()), NS_E_INVALID_REQUEST);
    EXPECT_EQ(SetText(w.header.Get(), 0, g_wszWMTitle, L"Too late"), NS_E_INVALID_REQUEST);
    for (const auto& it : src.items) {
        ASSERT_EQ(w.Write(it), S_OK);
    }
    ASSERT_EQ(writer->EndWriting(), S_OK);
    EXPECT_EQ(writer->EndWriting(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(w.advanced->WriteStreamSample(stream, 0, 0, 0, 0, sample.Get()), NS_E_INVALID_REQUEST);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=title"), "");
}

// A writer released without EndWriting leaves nothing under the output name, and a file
// that was there before stays as it was.
TEST(Writer, ReleasedWithoutEndWritingLeavesTheOldFile)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmv2_wmav2.wmv");
    const fs::path out = testsupport::TempDir("writer_unfinished") / "out.wmv";
    std::ofstream(out) << "old";
    {
        asftest::WriterSession w(src, out);
        ASSERT_EQ(w.Open(), S_OK);
        ASSERT_EQ(w.writer->BeginWriting(), S_OK);
        for (size_t i = 0; i < src.items.size() / 2; ++i) {
            ASSERT_EQ(w.Write(src.items[i]), S_OK);
        }
    }
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
}

TEST(Writer, StoresCodecDescriptionsScriptsAndAttributesOfItsOwnStreams)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmv2_wmav2.wmv");
    const fs::path out = testsupport::TempDir("writer_header") / "out.wmv";
    asftest::WriterSession w(src, out);
    ASSERT_EQ(w.Open(), S_OK);
    ComPtr<IWMHeaderInfo3> header3;
    ASSERT_EQ(w.writer->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(header3.Put())), S_OK);
    const BYTE fourcc[4] = {'W', 'M', 'V', '2'};
    ASSERT_EQ(header3->AddCodecInfo(L"Video 8", L"", WMT_CODECINFO_VIDEO, 4, fourcc), S_OK);
    const BYTE tag[2] = {0x61, 0x01};
    ASSERT_EQ(header3->AddCodecInfo(L"Audio 8", L"32 kbps", WMT_CODECINFO_AUDIO, 2, tag), S_OK);
    ASSERT_EQ(header3->AddScript(L"TEXT", L"caption", 15'000'000), S_OK);
    const WORD video = src.file.streams[0].number;
    const DWORD one = 1;
    ASSERT_EQ(header3->SetAttribute(video, L"AspectRatioX", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              S_OK);
    // Accepted, as the header information accepts any stream number, but not stored.
    ASSERT_EQ(header3->SetAttribute(99, L"AspectRatioY", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              S_OK);
    ASSERT_EQ(w.writer->BeginWriting(), S_OK);
    for (const auto& it : src.items) {
        ASSERT_EQ(w.Write(it), S_OK);
    }
    ASSERT_EQ(w.writer->EndWriting(), S_OK);

    const asftest::File f = asftest::Read(out);
    ASSERT_EQ(f.error, "");
    const asftest::Object* codecs = f.FindHeader("86D15240-311D-11D0-A3A4-00A0C90348F6");
    ASSERT_NE(codecs, nullptr);
    EXPECT_EQ(asftest::U32(codecs->body, 16), 2u);
    EXPECT_EQ(asftest::U16(codecs->body, 20), 1); // the video entry's stored type
    const asftest::Object* scripts = f.FindHeader("1EFB1A30-0B62-11D0-A39B-00A0C90348F6");
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(asftest::U16(scripts->body, 16), 1);
    const asftest::Object* meta = f.FindExtension("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(asftest::U16(meta->body, 0), 1);
    EXPECT_EQ(asftest::U16(meta->body, 4), video);
}

TEST(Writer, BeginWritingRefusesAProfileItCannotStoreAndCreatesNoFile)
{
    CWMStreamData audio;
    audio.number = 1;
    audio.majorType = WMMEDIATYPE_Audio;
    audio.formatType = WMFORMAT_WaveFormatEx;
    audio.format = {0x61, 0x01, 1, 0}; // cut short: no WAVEFORMATEX
    CWMProfileData data;
    data.streams = {audio};
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(WMCreateProfile(data, profile.Put()), S_OK);
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.Put()), S_OK);
    const fs::path out = testsupport::TempDir("writer_bad_profile") / "out.wma";
    ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(out.wstring().c_str()), S_OK);
    EXPECT_EQ(writer->BeginWriting(), E_INVALIDARG);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(writer->EndWriting(), NS_E_INVALID_REQUEST);
}

TEST(Writer, WritesASecondFileAfterTheFirstIsEnded)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmav2_only.wma");
    const fs::path dir = testsupport::TempDir("writer_again");
    asftest::WriterSession w(src, dir / "first.wma");
    ASSERT_EQ(w.Open(), S_OK);
    for (const char* name : {"first.wma", "second.wma"}) {
        ASSERT_EQ(w.writer->SetOutputFilename((dir / name).wstring().c_str()), S_OK);
        ASSERT_EQ(w.writer->BeginWriting(), S_OK) << name;
        for (const auto& it : src.items) {
            ASSERT_EQ(w.Write(it), S_OK);
        }
        ASSERT_EQ(w.writer->EndWriting(), S_OK) << name;
    }
    const auto expected = testsupport::PacketHashesOfType(testsupport::Fixture("wmv/wmav2_only.wma"), 'a');
    for (const char* name : {"first.wma", "second.wma"}) {
        EXPECT_EQ(testsupport::ProbeErrors(dir / name).err, "") << name;
        EXPECT_EQ(testsupport::PacketHashesOfType(dir / name, 'a'), expected) << name;
    }
}
