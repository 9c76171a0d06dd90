#include "wmf/AsfDemuxer.h"
#include "io/Endian.h"
#include "FixtureSamples.h"
#include "tests/support/MediaProbe.h"
#include "wmf/WmfStrings.h"
#include "WriterFeed.h"

#include <gtest/gtest.h>

using namespace clipwerk::wmf;
namespace fs = std::filesystem;

namespace {

const CWMAttribute* Find(const CWMHeaderData& h, WORD stream, const std::wstring& name)
{
    for (const CWMAttribute& a : h.attributes) {
        if (a.stream == stream && a.name == name) {
            return &a;
        }
    }
    return nullptr;
}

} // namespace

// What the writer stores comes back through our own demuxer as it was set: the profile, the
// header information of every kind, and every sample with its time and key flag.
TEST(WriterRoundTrip, OwnDemuxerReadsBackProfileHeaderAndSamples)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmv2_wmav2.wmv");
    const fs::path out = testsupport::TempDir("writer_roundtrip") / "out.wmv";
    asftest::WriterSession w(src, out);
    ASSERT_EQ(w.Open(), S_OK);
    ComPtr<IWMHeaderInfo3> header;
    ASSERT_EQ(w.writer->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(header.Put())), S_OK);
    const WORD video = src.file.streams[0].number;
    const std::vector<uint8_t> title = WideToUtf16Le(L"Round Trip");
    const std::vector<uint8_t> album = WideToUtf16Le(L"Album");
    const DWORD ratio = 4;
    const QWORD big = 0x0102030405060708ULL;
    const BOOL yes = TRUE;
    ASSERT_EQ(header->SetAttribute(0, g_wszWMTitle, WMT_TYPE_STRING, title.data(), static_cast<WORD>(title.size())),
              S_OK);
    ASSERT_EQ(header->SetAttribute(0, L"WM/AlbumTitle", WMT_TYPE_STRING, album.data(), static_cast<WORD>(album.size())),
              S_OK);
    ASSERT_EQ(header->SetAttribute(0, L"WM/Custom64", WMT_TYPE_QWORD, reinterpret_cast<const BYTE*>(&big), 8), S_OK);
    ASSERT_EQ(header->SetAttribute(0, L"WM/Flag", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&yes), 4), S_OK);
    ASSERT_EQ(header->SetAttribute(video, L"AspectRatioX", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&ratio), 4),
              S_OK);
    ASSERT_EQ(header->SetAttribute(video, L"WM/StreamFlag", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&yes), 4),
              S_OK);
    const BYTE fourcc[4] = {'W', 'M', 'V', '2'};
    ASSERT_EQ(header->AddCodecInfo(L"Video 8", L"desc", WMT_CODECINFO_VIDEO, 4, fourcc), S_OK);
    ASSERT_EQ(header->AddScript(L"TEXT", L"caption", 12'340'000), S_OK);
    ASSERT_EQ(w.writer->BeginWriting(), S_OK);
    for (const auto& it : src.items) {
        ASSERT_EQ(w.Write(it), S_OK);
    }
    ASSERT_EQ(w.writer->EndWriting(), S_OK);

    auto file = std::make_unique<asf::CAsfFileSource>();
    ASSERT_EQ(file->Open(out.wstring()), 0);
    asf::CAsfDemuxer demux;
    ASSERT_EQ(demux.Open(std::move(file)), S_OK);
    const asf::CAsfHeader& h = demux.Header();
    EXPECT_EQ(h.file.fileSize, fs::file_size(out));
    EXPECT_EQ(h.DurationHns(), src.end);
    EXPECT_FALSE(h.simpleIndex.entries.empty());

    CWMProfileData written;
    ASSERT_EQ(WMGetProfileData(w.profile.Get(), &written), S_OK);
    ASSERT_EQ(h.profile.streams.size(), written.streams.size());
    for (size_t i = 0; i < written.streams.size(); ++i) {
        EXPECT_EQ(h.profile.streams[i].number, written.streams[i].number);
        EXPECT_EQ(h.profile.streams[i].majorType, written.streams[i].majorType);
        // The format block as given, apart from the video bit rate, which reading fills in
        // from the stream's measured rate, and the frame duration, which the writer measures
        // when none was given: the mean duration of the stream's samples.
        auto got = h.profile.streams[i].format;
        auto want = written.streams[i].format;
        if (written.streams[i].majorType == WMMEDIATYPE_Video && got.size() >= 48 && want.size() >= 48) {
            std::fill(got.begin() + 32, got.begin() + 36, 0);
            std::fill(want.begin() + 32, want.begin() + 36, 0);
            if (clipwerk::io::GetLE64(want.data() + 40) == 0) {
                uint64_t sum = 0;
                uint64_t count = 0;
                for (const auto& it : src.items) {
                    if (it.stream == written.streams[i].number) {
                        sum += it.duration;
                        ++count;
                    }
                }
                ASSERT_GT(count, 0u);
                EXPECT_EQ(clipwerk::io::GetLE64(got.data() + 40), sum / count) << "stream " << i;
                EXPECT_EQ(h.profile.streams[i].avgTimePerFrame, sum / count) << "stream " << i;
                std::fill(got.begin() + 40, got.begin() + 48, 0);
            }
        }
        EXPECT_EQ(got, want) << "stream " << i;
        EXPECT_EQ(h.profile.streams[i].bufferWindow, written.streams[i].bufferWindow);
    }

    const CWMAttribute* a = Find(h.info, 0, g_wszWMTitle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, title);
    ASSERT_NE(a = Find(h.info, 0, L"WM/AlbumTitle"), nullptr);
    EXPECT_EQ(a->value, album);
    ASSERT_NE(a = Find(h.info, 0, L"WM/Custom64"), nullptr);
    EXPECT_EQ(a->type, WMT_TYPE_QWORD);
    EXPECT_EQ(a->value, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&big), reinterpret_cast<const uint8_t*>(&big) + 8));
    // BOOL is four bytes for the caller, whichever object stores it.
    for (WORD stream : {WORD{0}, video}) {
        ASSERT_NE(a = Find(h.info, stream, stream == 0 ? L"WM/Flag" : L"WM/StreamFlag"), nullptr) << stream;
        EXPECT_EQ(a->type, WMT_TYPE_BOOL);
        EXPECT_EQ(a->value, (std::vector<uint8_t>{1, 0, 0, 0})) << stream;
    }
    ASSERT_NE(a = Find(h.info, video, L"AspectRatioX"), nullptr);
    EXPECT_EQ(a->value, (std::vector<uint8_t>{4, 0, 0, 0}));
    ASSERT_EQ(h.info.codecs.size(), 1u);
    EXPECT_EQ(h.info.codecs[0].type, WMT_CODECINFO_VIDEO);
    EXPECT_EQ(h.info.codecs[0].name, L"Video 8");
    EXPECT_EQ(h.info.codecs[0].description, L"desc");
    EXPECT_EQ(h.info.codecs[0].info, std::vector<uint8_t>(fourcc, fourcc + 4));
    ASSERT_EQ(h.info.scripts.size(), 1u);
    EXPECT_EQ(h.info.scripts[0].time, 12'340'000u);
    EXPECT_EQ(h.info.scripts[0].command, L"caption");

    size_t n = 0;
    asf::CAsfSample s;
    while (demux.NextSample(s) == S_OK) {
        ASSERT_LT(n, src.items.size());
        const auto& it = src.items[n++];
        EXPECT_EQ(s.stream, it.stream);
        EXPECT_EQ(s.keyFrame, it.key);
        EXPECT_EQ(uint64_t{s.presentationTime} - h.file.preroll, it.time / 10'000);
        EXPECT_EQ(s.data, *it.data);
    }
    EXPECT_EQ(n, src.items.size());
}
