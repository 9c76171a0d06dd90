#include "wmf/AsfMux.h"
#include "AsfTestReader.h"
#include "FixtureSamples.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

using namespace clipwerk::wmf;
namespace fs = std::filesystem;
using asftest::LoadSource;
using asftest::Source;

namespace {

constexpr uint64_t kSecond = 10'000'000;

int MuxAll(const Source& src, const AsfFileDesc& desc, const fs::path& out)
{
    CAsfMuxer mux;
    if (int r = mux.Begin(out.wstring(), desc); r != 0) {
        return r;
    }
    for (const auto& it : src.items) {
        if (int r = mux.WriteSample(it.stream, it.time, it.duration, it.key, it.data->data(), it.data->size());
            r != 0) {
            return r;
        }
    }
    return mux.End();
}

std::vector<uint8_t> Utf16(const std::string& s)
{
    std::vector<uint8_t> v;
    for (char c : s) {
        v.push_back(static_cast<uint8_t>(c));
        v.push_back(0);
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}

// The index entries ffprobe reports (at debug level) when it seeks to read from the middle:
// "pktnum:N, pktct:N  pts: T".
std::vector<std::string> IndexTimesSeenBySeeking(const fs::path& file)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "debug", "-read_intervals", "1.5%+#1", "-show_packets",
                                     "-select_streams", "v", file.string()});
    std::vector<std::string> times;
    size_t at = 0;
    while ((at = r.err.find("pktnum:", at)) != std::string::npos) {
        const size_t pts = r.err.find("pts: ", at);
        const size_t eol = r.err.find('\n', at);
        if (pts != std::string::npos && pts < eol) {
            times.push_back(r.err.substr(pts + 5, eol - pts - 5));
        }
        at = eol;
    }
    return times;
}

double Seconds(const std::string& s) { return s.empty() ? -1.0 : std::atof(s.c_str()); }

struct RemuxCase {
    const char* fixture;
    uint32_t packetSize;
};

void PrintTo(const RemuxCase& c, std::ostream* os) { *os << c.fixture << " in packets of " << c.packetSize; }

class AsfMuxRemux : public ::testing::TestWithParam<RemuxCase> {};

} // namespace

// Every stream's packets survive a rewrite byte for byte, with small packets that force
// media objects over several packets as well as the usual size.
TEST_P(AsfMuxRemux, KeepsEveryPacketAndTheDuration)
{
    const RemuxCase c = GetParam();
    const Source src = LoadSource(c.fixture);
    ASSERT_FALSE(src.items.empty());
    AsfFileDesc desc = src.desc;
    desc.packetSize = c.packetSize;
    const fs::path out = testsupport::TempDir("asfmux_remux_" + fs::path(c.fixture).stem().string() + "_" +
                                              std::to_string(c.packetSize)) /
                         "out.asf";
    ASSERT_EQ(MuxAll(src, desc, out), 0);

    const auto probe = testsupport::ProbeErrors(out);
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.err, "");
    const fs::path in = testsupport::Fixture(c.fixture);
    for (char type : {'v', 'a'}) {
        const auto expected = testsupport::PacketHashesOfType(in, type);
        EXPECT_EQ(testsupport::PacketHashesOfType(out, type), expected) << type;
    }
    const double inDuration = Seconds(testsupport::ProbeValue(in, "format=duration"));
    EXPECT_NEAR(Seconds(testsupport::ProbeValue(out, "format=duration")), inDuration, 0.07);
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AsfMuxRemux,
                         ::testing::Values(RemuxCase{"wmv/wmv2_wmav2.wmv", 3200}, RemuxCase{"wmv/wmv1_wmav1.wmv", 3200},
                                           RemuxCase{"wmv/msmpeg4v3.asf", 1000}, RemuxCase{"wmv/wmav2_only.wma", 3200},
                                           RemuxCase{"wmv/wmv2_wmav2_b.wmv", 256}),
                         [](const ::testing::TestParamInfo<RemuxCase>& info) {
                             std::string name = fs::path(info.param.fixture).stem().string() + "_" +
                                                std::to_string(info.param.packetSize);
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

TEST(AsfMux, HeaderFieldsAndPacketsAgreeWithWhatWasWritten)
{
    const Source src = LoadSource("wmv/wmv2_wmav2.wmv");
    AsfFileDesc desc = src.desc;
    desc.packetSize = 700;
    const fs::path out = testsupport::TempDir("asfmux_fields") / "out.wmv";
    ASSERT_EQ(MuxAll(src, desc, out), 0);

    const asftest::File f = asftest::Read(out);
    ASSERT_EQ(f.error, "");
    EXPECT_TRUE(f.headerIdPresent);
    EXPECT_EQ(f.headerObjectCount, f.headerObjects.size());
    EXPECT_EQ(f.fileSizeField, fs::file_size(out));
    EXPECT_EQ(f.packetCountField, f.packets.size());
    EXPECT_EQ(f.dataPacketsField, f.packets.size());
    EXPECT_EQ(f.dataObjectSize, 50 + 700 * f.packets.size());
    EXPECT_EQ(f.minPacketSize, 700u);
    EXPECT_EQ(f.maxPacketSize, 700u);
    EXPECT_EQ(f.flags, 2u); // seekable, not broadcast
    EXPECT_EQ(f.prerollMs, src.file.prerollMs);
    EXPECT_EQ(f.playDuration, src.end + f.prerollMs * 10'000);
    EXPECT_EQ(f.sendDuration, src.end);
    EXPECT_GT(f.maxBitrate, 0u);

    // Packets carry several payloads, send times never go back, and objects larger than a
    // packet come back whole.
    int mostPayloads = 0;
    for (size_t i = 0; i < f.packets.size(); ++i) {
        mostPayloads = std::max(mostPayloads, f.packets[i].payloads);
        if (i > 0) {
            EXPECT_GE(f.packets[i].sendMs, f.packets[i - 1].sendMs);
        }
    }
    EXPECT_GT(mostPayloads, 1);
    ASSERT_EQ(f.samples.size(), src.items.size());
    bool split = false;
    for (size_t i = 0; i < f.samples.size(); ++i) {
        EXPECT_EQ(f.samples[i].stream, src.items[i].stream);
        EXPECT_EQ(f.samples[i].key, src.items[i].key);
        EXPECT_EQ(f.samples[i].data, *src.items[i].data);
        split = split || f.samples[i].data.size() > 700;
    }
    EXPECT_TRUE(split);

    // One extended stream properties object per stream, with the largest object size.
    const auto esp = asftest::ParseGuid("14E6A5CB-C672-4332-8399-A96952065B5A");
    std::map<uint16_t, uint32_t> largest;
    for (const auto& it : src.items) {
        largest[it.stream] = std::max<uint32_t>(largest[it.stream], static_cast<uint32_t>(it.data->size()));
    }
    // Their data rates (and the alternate ones) are those of the bit rate properties, also
    // where the description gave none and they were measured.
    std::map<uint16_t, uint32_t> rates;
    const asftest::Object* bitrates = f.FindHeader("7BF875CE-468D-11D1-8D82-006097C9A2B2");
    ASSERT_NE(bitrates, nullptr);
    for (uint16_t k = 0; k < asftest::U16(bitrates->body, 0); ++k) {
        rates[asftest::U16(bitrates->body, 2 + 6 * k) & 0x7F] = asftest::U32(bitrates->body, 4 + 6 * k);
    }
    size_t extended = 0;
    for (const asftest::Object& o : f.extensionObjects) {
        if (o.id == esp) {
            ++extended;
            const uint16_t number = asftest::U16(o.body, 48);
            EXPECT_EQ(asftest::U32(o.body, 40), largest[number]);
            EXPECT_GT(asftest::U32(o.body, 16), 0u) << number;
            EXPECT_EQ(asftest::U32(o.body, 16), rates[number]) << number;
            EXPECT_EQ(asftest::U32(o.body, 28), rates[number]) << number;
        }
    }
    EXPECT_EQ(extended, src.desc.streams.size());
    // Audio is marked with spread error correction of span 1 (nothing scrambled).
    for (const asftest::Stream& s : f.streams) {
        if (s.type == asftest::ParseGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B")) {
            EXPECT_EQ(s.errorCorrection, asftest::ParseGuid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220"));
            ASSERT_EQ(s.errorCorrectionData.size(), 8u);
            EXPECT_EQ(s.errorCorrectionData[0], 1);
        }
    }
    ASSERT_NE(f.FindHeader("7BF875CE-468D-11D1-8D82-006097C9A2B2"), nullptr);
}

TEST(AsfMux, SimpleIndexPointsAtTheLatestKeyFrameOfEverySecond)
{
    const Source src = LoadSource("wmv/wmv2_wmav2.wmv");
    AsfFileDesc desc = src.desc;
    desc.packetSize = 800;
    const fs::path out = testsupport::TempDir("asfmux_index") / "out.wmv";
    ASSERT_EQ(MuxAll(src, desc, out), 0);

    const asftest::File f = asftest::Read(out);
    ASSERT_EQ(f.error, "");
    const auto indexes = f.FindTrailing("33000890-E5B1-11CF-89F4-00A0C90349CB");
    ASSERT_EQ(indexes.size(), 1u); // one video stream
    const auto& b = indexes[0]->body;
    EXPECT_EQ(asftest::U64(b, 16), kSecond);
    const uint32_t count = asftest::U32(b, 28);
    EXPECT_EQ(count, f.playDuration / kSecond + 1);
    ASSERT_EQ(b.size(), 32 + 6ull * count);

    uint16_t video = 0;
    for (const asftest::Stream& s : f.streams) {
        if (s.type == asftest::ParseGuid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")) {
            video = s.number;
        }
    }
    std::vector<const asftest::Sample*> keys;
    for (const asftest::Sample& s : f.samples) {
        if (s.stream == video && s.key) {
            keys.push_back(&s);
        }
    }
    ASSERT_GE(keys.size(), 3u);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t t = i * kSecond;
        const asftest::Sample* expected = keys.front();
        for (const asftest::Sample* k : keys) {
            if (k->presentationMs * 10'000ULL <= t) {
                expected = k;
            }
        }
        EXPECT_EQ(asftest::U32(b, 32 + 6 * i), expected->firstPacket) << "entry " << i;
        EXPECT_GE(asftest::U16(b, 36 + 6 * i), 1) << "entry " << i;
    }

    // ffmpeg seeks into the middle without errors; ffprobe, seeking, reads the index and
    // finds the same index times as in the file ffmpeg wrote itself.
    const auto seek = testsupport::Run({"ffmpeg", "-v", "error", "-ss", "1.5", "-i", out.string(), "-frames:v", "1",
                                        "-f", "null", "-"});
    EXPECT_EQ(seek.exitCode, 0);
    EXPECT_EQ(seek.err, "");
    EXPECT_EQ(IndexTimesSeenBySeeking(out), IndexTimesSeenBySeeking(testsupport::Fixture("wmv/wmv2_wmav2.wmv")));
    EXPECT_FALSE(IndexTimesSeenBySeeking(out).empty());
}

TEST(AsfMux, UnfinishedFileIsNotTakenForAsf)
{
    const Source src = LoadSource("wmv/wmv2_wmav2.wmv");
    const fs::path out = testsupport::TempDir("asfmux_unfinished") / "out.wmv";
    {
        CAsfMuxer mux;
        ASSERT_EQ(mux.Begin(out.wstring(), src.desc), 0);
        for (size_t i = 0; i < src.items.size() / 2; ++i) {
            const auto& it = src.items[i];
            ASSERT_EQ(mux.WriteSample(it.stream, it.time, it.duration, it.key, it.data->data(), it.data->size()), 0);
        }
        // Destroyed without End, as after a failed run.
    }
    const asftest::File f = asftest::Read(out);
    EXPECT_FALSE(f.headerIdPresent);
    EXPECT_EQ(f.fileSizeField, 0u);
    EXPECT_EQ(f.packetCountField, 0u);
    EXPECT_EQ(f.dataObjectSize, 0u);
    EXPECT_NE(testsupport::ProbeErrors(out).exitCode, 0);
}

TEST(AsfMux, AttributesCodecsAndScriptsAreStoredWhereReadersLookForThem)
{
    const Source src = LoadSource("wmv/wmv2_wmav2.wmv");
    AsfFileDesc desc = src.desc;
    const uint16_t video = desc.streams[0].number;
    desc.attributes = {
        {0, L"Title", AsfValueType::String, Utf16("My Title")},
        {0, L"Author", AsfValueType::String, Utf16("My Author")},
        {0, L"Copyright", AsfValueType::String, Utf16("My Copyright")},
        {0, L"WM/AlbumTitle", AsfValueType::String, Utf16("My Album")},
        {0, L"WM/TrackNumber", AsfValueType::Dword, {7, 0, 0, 0}},
        {video, L"AspectRatioX", AsfValueType::Dword, {1, 0, 0, 0}},
        {video, L"WM/StreamGuid", AsfValueType::Guid, std::vector<uint8_t>(16, 0xAB)},
    };
    desc.codecs = {{1, L"Video Codec", L"Some description", {1, 2, 3}}, {2, L"Audio Codec", L"", {}}};
    desc.scripts = {{L"URL", L"http://example.invalid/b", 2 * kSecond}, {L"TEXT", L"hello", kSecond},
                    {L"URL", L"http://example.invalid/a", 0}};
    const fs::path out = testsupport::TempDir("asfmux_attributes") / "out.wmv";
    ASSERT_EQ(MuxAll(src, desc, out), 0);

    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=title"), "My Title");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=artist"), "My Author");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=copyright"), "My Copyright");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=album"), "My Album");
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=track"), "7");

    const asftest::File f = asftest::Read(out);
    ASSERT_EQ(f.error, "");
    // Stream attributes: the DWORD in the metadata object, the GUID in the metadata library.
    const asftest::Object* meta = f.FindExtension("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(asftest::U16(meta->body, 0), 1);
    EXPECT_EQ(asftest::U16(meta->body, 4), video);
    EXPECT_EQ(asftest::Narrow(meta->body.data() + 14, asftest::U16(meta->body, 6)), "AspectRatioX");
    EXPECT_EQ(asftest::U32(meta->body, 14 + asftest::U16(meta->body, 6)), 1u);
    const asftest::Object* library = f.FindExtension("44231C94-9498-49D1-A141-1D134E457054");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(asftest::U16(library->body, 0), 1);
    EXPECT_EQ(asftest::U16(library->body, 8), 6); // GUID
    EXPECT_EQ(asftest::U32(library->body, 10), 16u);

    const asftest::Object* codecs = f.FindHeader("86D15240-311D-11D0-A3A4-00A0C90348F6");
    ASSERT_NE(codecs, nullptr);
    const auto& cb = codecs->body;
    ASSERT_EQ(asftest::U32(cb, 16), 2u);
    EXPECT_EQ(asftest::U16(cb, 20), 1);                   // video
    EXPECT_EQ(asftest::U16(cb, 22), 12);                  // "Video Codec" + terminator, in characters
    EXPECT_EQ(asftest::Narrow(cb.data() + 24, 24), "Video Codec");
    const size_t infoAt = 24 + 24 + 2 + 2 * 17;
    EXPECT_EQ(asftest::U16(cb, infoAt), 3);
    EXPECT_EQ(cb[infoAt + 2], 1);
    EXPECT_EQ(asftest::U16(cb, infoAt + 5), 2); // audio

    // Scripts sorted by time, two command types, times in milliseconds as given.
    const asftest::Object* scripts = f.FindHeader("1EFB1A30-0B62-11D0-A39B-00A0C90348F6");
    ASSERT_NE(scripts, nullptr);
    const auto& sb = scripts->body;
    EXPECT_EQ(asftest::U16(sb, 16), 3);
    EXPECT_EQ(asftest::U16(sb, 18), 2);
    size_t p = 20;
    std::vector<std::string> types;
    for (int i = 0; i < 2; ++i) {
        const size_t chars = asftest::U16(sb, p);
        types.push_back(asftest::Narrow(sb.data() + p + 2, 2 * chars));
        p += 2 + 2 * chars;
    }
    std::vector<std::string> commands;
    for (int i = 0; i < 3; ++i) {
        const uint32_t ms = asftest::U32(sb, p);
        const std::string type = types.at(asftest::U16(sb, p + 4));
        const size_t chars = asftest::U16(sb, p + 6);
        commands.push_back(std::to_string(ms) + " " + type + " " +
                           asftest::Narrow(sb.data() + p + 8, 2 * chars));
        p += 8 + 2 * chars;
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"0 URL http://example.invalid/a", "1000 TEXT hello",
                                                  "2000 URL http://example.invalid/b"}));
}

TEST(AsfMux, RefusesDescriptionsThatCannotBeStored)
{
    const Source src = LoadSource("wmv/wmav2_only.wma");
    const fs::path dir = testsupport::TempDir("asfmux_refuse");
    auto with = [&](auto change) {
        AsfFileDesc d = src.desc;
        change(d);
        return d;
    };
    const std::vector<std::pair<const char*, AsfFileDesc>> bad = {
        {"no stream", with([](AsfFileDesc& d) { d.streams.clear(); })},
        {"stream 0", with([](AsfFileDesc& d) { d.streams[0].number = 0; })},
        {"stream 128", with([](AsfFileDesc& d) { d.streams[0].number = 128; })},
        {"stream twice", with([](AsfFileDesc& d) { d.streams.push_back(d.streams[0]); })},
        {"packet too small", with([](AsfFileDesc& d) { d.packetSize = 31; })},
        {"packet too large", with([](AsfFileDesc& d) { d.packetSize = 70000; })},
    };
    for (const auto& [what, desc] : bad) {
        CAsfMuxer mux;
        EXPECT_EQ(mux.Begin((dir / "bad.wma").wstring(), desc), EINVAL) << what;
        EXPECT_FALSE(mux.IsOpen()) << what;
    }
}

TEST(AsfMux, RefusesSamplesOutsideTheDescriptionAndGoesOn)
{
    const Source src = LoadSource("wmv/wmav2_only.wma");
    const fs::path out = testsupport::TempDir("asfmux_samples") / "out.wma";
    const uint8_t byte = 0;
    CAsfMuxer mux;
    EXPECT_EQ(mux.WriteSample(1, 0, 0, true, &byte, 1), EINVAL); // before Begin
    ASSERT_EQ(mux.Begin(out.wstring(), src.desc), 0);
    const uint16_t stream = src.desc.streams[0].number;
    EXPECT_EQ(mux.WriteSample(static_cast<uint16_t>(stream + 1), 0, 0, true, &byte, 1), EINVAL);
    EXPECT_EQ(mux.WriteSample(stream, 0x7FFFFFFFull * 10'000 * 2, 0, true, &byte, 1), EOVERFLOW);
    for (const auto& it : src.items) {
        ASSERT_EQ(mux.WriteSample(it.stream, it.time, it.duration, it.key, it.data->data(), it.data->size()), 0);
    }
    ASSERT_EQ(mux.End(), 0);
    EXPECT_EQ(mux.WriteSample(stream, 0, 0, true, &byte, 1), EINVAL); // after End
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'),
              testsupport::PacketHashesOfType(testsupport::Fixture("wmv/wmav2_only.wma"), 'a'));
}

// A full disk is reported, not taken for success, wherever it strikes: in the packets, the
// index or the header patch-up at the end. Nothing is left under the output name.
TEST(AsfMux, FullDiskFailsTheWriteOrTheEnd)
{
    const Source src = LoadSource("wmv/wmav2_only.wma");
    const fs::path out = testsupport::TempDir("asfmux_full") / "out.wma";
    uint64_t whole = 0;
    {
        CAsfMuxer mux;
        ASSERT_EQ(mux.Begin(out.wstring(), src.desc), 0);
        for (const auto& it : src.items) {
            ASSERT_EQ(mux.WriteSample(it.stream, it.time, it.duration, it.key, it.data->data(), it.data->size()), 0);
        }
        ASSERT_EQ(mux.End(), 0);
        whole = fs::file_size(out);
    }
    for (const uint64_t room : {uint64_t{0}, uint64_t{100}, whole / 2, whole - 200, whole - 1}) {
        SCOPED_TRACE(room);
        fs::remove(out);
        int result = 0;
        CAsfMuxer mux;
        {
            const testsupport::CFileSizeLimit full(room);
            result = mux.Begin(out.wstring(), src.desc);
            for (size_t i = 0; result == 0 && i < src.items.size(); ++i) {
                const auto& it = src.items[i];
                result = mux.WriteSample(it.stream, it.time, it.duration, it.key, it.data->data(), it.data->size());
            }
            if (result == 0) {
                result = mux.End();
            }
        }
        EXPECT_NE(result, 0);
        EXPECT_NE(mux.End(), 0); // asking again never turns the failure into success
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    }
}

// A device named as the output is refused and left as it is.
TEST(AsfMux, DeviceOutputIsRefusedAndKept)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Source src = LoadSource("wmv/wmav2_only.wma");
    CAsfMuxer mux;
    EXPECT_EQ(mux.Begin(L"/dev/full", src.desc), clipwerk::io::kOutputNotRegular);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Tiny samples fill a large packet only up to the 63 payloads its flags can count; empty
// samples are stored too.
TEST(AsfMux, ManyTinySamplesKeepToThePayloadLimit)
{
    const Source src = LoadSource("wmv/wmav2_only.wma");
    AsfFileDesc desc = src.desc;
    desc.packetSize = 8000;
    const fs::path out = testsupport::TempDir("asfmux_tiny") / "out.wma";
    CAsfMuxer mux;
    ASSERT_EQ(mux.Begin(out.wstring(), desc), 0);
    const uint16_t stream = desc.streams[0].number;
    for (uint8_t i = 0; i < 200; ++i) {
        ASSERT_EQ(mux.WriteSample(stream, i * 10'000ULL, 10'000, true, &i, i % 50 == 0 ? 0 : 1), 0);
    }
    ASSERT_EQ(mux.End(), 0);
    const asftest::File f = asftest::Read(out);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.packets.size(), 4u); // ceil(200 / 63)
    for (const asftest::Packet& p : f.packets) {
        EXPECT_LE(p.payloads, 63);
    }
    ASSERT_EQ(f.samples.size(), 200u);
    for (size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(f.samples[i].data.size(), i % 50 == 0 ? 0u : 1u) << i;
        EXPECT_EQ(f.samples[i].presentationMs, i + f.prerollMs) << i;
    }
}

// The size plan gives, before anything is written, the size End leaves: for the samples of
// ffmpeg's files, for samples larger than a packet, for tiny and empty ones up to the
// payload limit, with a header full of attributes, commands and markers, and for video
// without a key frame (no index) or two video streams (an index each).
TEST(AsfMux, SizePlanIsTheSizeOfTheFileToTheByte)
{
    struct CSized {
        uint16_t stream;
        uint64_t time;
        bool key;
        size_t size;
    };
    struct CSizeCase {
        const char* name;
        const char* fixture;
        bool ownSamples;              // the fixture's samples; otherwise those below
        std::vector<CSized> samples;  // of the fixture's first stream
        uint32_t packetSize;
        bool richHeader;
    };
    std::vector<CSized> large;
    std::vector<CSized> tiny;
    std::vector<CSized> noKey;
    for (uint64_t i = 0; i < 40; ++i) {
        large.push_back({0, i * kSecond / 4, i % 8 == 0, 5000 + 997 * (i % 7)});
        noKey.push_back({0, i * kSecond / 4, false, 700});
    }
    for (uint64_t i = 0; i < 300; ++i) {
        tiny.push_back({0, i * 10'000, true, i % 50 == 0 ? 0 : i % 3});
    }
    const CSizeCase cases[] = {
        {"ffmpeg", "wmv/wmv2_wmav2.wmv", true, {}, 3200, false},
        {"rich_header", "wmv/wmv1_wmav1.wmv", true, {}, 3200, true},
        {"two_video", "wmv/two_video.wmv", true, {}, 3200, false},
        {"sound", "wmv/wmav2_only.wma", true, {}, 1500, true},
        {"large", "wmv/wmv2_wmav2.wmv", false, large, 3200, false},
        {"tiny", "wmv/wmav2_only.wma", false, tiny, 8000, false},
        {"no_key", "wmv/wmv2_wmav2.wmv", false, noKey, 3200, false},
    };
    const fs::path dir = testsupport::TempDir("asfmux_size_plan");
    for (const CSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Source src = LoadSource(c.fixture);
        AsfFileDesc desc = src.desc;
        desc.packetSize = c.packetSize;
        if (c.richHeader) {
            desc.attributes = {{0, L"Title", AsfValueType::String, Utf16("A title")},
                               {0, L"WM/TrackNumber", AsfValueType::Dword, {7, 0, 0, 0}},
                               {desc.streams[0].number, L"WM/StreamGuid", AsfValueType::Guid,
                                std::vector<uint8_t>(16, 0xAB)}};
            desc.codecs = {{1, L"Video Codec", L"Some description", {1, 2, 3}}};
            desc.scripts = {{L"URL", L"http://example.invalid/a", kSecond}};
            desc.markers = {{L"Opening", kSecond / 2}};
        }
        const fs::path out = dir / (std::string(c.name) + ".asf");
        CAsfMuxer mux;
        CAsfSizePlan plan;
        ASSERT_EQ(mux.Begin(out.wstring(), desc), 0);
        ASSERT_EQ(plan.Begin(desc), 0);
        const std::vector<uint8_t> bytes(20000, 0x5A);
        if (c.ownSamples) {
            for (const auto& it : src.items) {
                ASSERT_EQ(mux.WriteSample(it.stream, it.time, it.duration, it.key, it.data->data(), it.data->size()), 0);
                plan.AddSample(it.stream, it.time, it.duration, it.key, it.data->size());
            }
        } else {
            const uint16_t stream = desc.streams[0].number;
            for (const CSized& s : c.samples) {
                ASSERT_EQ(mux.WriteSample(stream, s.time, 10'000, s.key, bytes.data(), s.size), 0);
                plan.AddSample(stream, s.time, 10'000, s.key, s.size);
            }
        }
        const int64_t expected = plan.Bytes();
        ASSERT_EQ(mux.End(), 0);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(out)), expected);
    }
    // Without samples: the header and the data object alone.
    const Source src = LoadSource("wmv/wmv2_wmav2.wmv");
    CAsfSizePlan empty;
    ASSERT_EQ(empty.Begin(src.desc), 0);
    EXPECT_EQ(empty.Bytes(), static_cast<int64_t>(CAsfMuxer::HeaderBytes(src.desc)));
    AsfFileDesc refused = src.desc;
    refused.streams.clear();
    EXPECT_EQ(empty.Begin(refused), EINVAL);
}
