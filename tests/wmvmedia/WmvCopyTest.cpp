#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "tests/support/MediaProbe.h"
#include "WmvTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>

using namespace clipwerk::wmv;
using testsupport::Fixture;
using testsupport::Packet;

namespace {

constexpr QWORD kSecond = 10'000'000;

// What the operations' sample callback does: renumber, write, count.
struct CopySink {
    CEncCompWMV* writer = nullptr;
    std::map<WORD, WORD> renumber; // source stream → output stream; missing = dropped
    int delivered = 0;
    int stopAfter = -1;            // positive result after this many samples
    HRESULT failWith = S_OK;       // negative result at the first sample
    QWORD lastTime = 0;
};

HRESULT WriteSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample, void*, void* user)
{
    auto* sink = static_cast<CopySink*>(user);
    if (sink->failWith != S_OK) {
        return sink->failWith;
    }
    if (sink->stopAfter >= 0 && sink->delivered >= sink->stopAfter) {
        return 1;
    }
    ++sink->delivered;
    sink->lastTime = time;
    const auto target = sink->renumber.find(stream);
    if (target == sink->renumber.end()) {
        return S_OK;
    }
    return sink->writer->WriteStreamSample(target->second, time, duration, flags, sample);
}

std::vector<std::string> HashesOf(const std::vector<Packet>& packets, int stream)
{
    std::vector<std::string> out;
    for (const Packet& p : packets) {
        if (p.stream == stream) {
            out.push_back(p.md5);
        }
    }
    return out;
}

// Copies whole sources one after the other into out with the first source's profile.
int CopyFiles(const std::vector<std::wstring>& sources, const std::wstring& out, QWORD start = 0, QWORD end = 0)
{
    CDecCompWMV reader;
    CEncCompWMV writer;
    CopySink sink;
    sink.writer = &writer;
    int rc = reader.Open(sources[0], start, end);
    if (rc != 0) {
        return rc;
    }
    IWMProfile* profile = reader.GetProfile();
    if (profile == nullptr) {
        return -1;
    }
    rc = writer.Open(out, profile);
    profile->Release();
    if (rc != 0) {
        return rc;
    }
    if ((rc = reader.CopyHeader(writer.GetHeader())) != 0 || (rc = writer.BeginWriting()) != 0) {
        return rc;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i > 0 && (rc = reader.Open(sources[i], start, end)) != 0) {
            return rc;
        }
        for (DWORD s = 0; s < reader.Engine().m_streamCount; ++s) {
            sink.renumber[reader.Engine().m_streamNumbers[s]] = reader.Engine().m_streamNumbers[s];
        }
        reader.Engine().m_sampleCallback = &WriteSample;
        reader.Engine().m_callbackUserData = &sink;
        if ((rc = reader.Run()) != 0) {
            return rc;
        }
        writer.AddTimeOffset(reader.GetDuration());
        reader.Close();
    }
    writer.Finish();
    return 0;
}

// What the extraction does with a reader's samples: those from skipBefore on go to the
// writer, relative to it.
struct RangeSink {
    CEncCompWMV* writer = nullptr;
    QWORD skipBefore = 0;
};

HRESULT WriteFrom(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample, void*, void* user)
{
    auto* sink = static_cast<RangeSink*>(user);
    if (time < sink->skipBefore) {
        return S_OK;
    }
    return sink->writer->WriteStreamSample(stream, time - sink->skipBefore, duration, flags, sample);
}

// One source through the engine with the range [start, end] into out; the callback skips
// what precedes skipBefore. Returns the engine's code; readStart is where the reader began.
int CopyRange(const std::filesystem::path& source, const std::filesystem::path& out, QWORD start, QWORD end,
              QWORD skipBefore, QWORD& readStart)
{
    CDecCompWMV reader;
    CEncCompWMV writer;
    int rc = reader.Open(source.wstring(), start, end);
    if (rc != 0) {
        return rc;
    }
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    if ((rc = writer.Open(out.wstring(), profile.Get())) != 0 || (rc = reader.CopyHeader(writer.GetHeader())) != 0 ||
        (rc = writer.BeginWriting()) != 0) {
        return rc;
    }
    RangeSink sink{&writer, skipBefore};
    reader.Engine().m_sampleCallback = &WriteFrom;
    reader.Engine().m_callbackUserData = &sink;
    readStart = reader.Engine().GetReadStart();
    rc = reader.Run();
    reader.Close();
    writer.Finish();
    return rc;
}

class WmvCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDiagnosticSink([](const char*) {});
        m_dir = testsupport::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::filesystem::path m_dir;
};

} // namespace

TEST_F(WmvCopy, WholeFilesKeepEveryPacketAndTheAttributes)
{
    for (const char* name : {"wmv/wmv2_wmav2.wmv", "wmv/wmv1_wmav1.wmv", "wmv/msmpeg4v3.asf", "wmv/wmav2_only.wma"}) {
        SCOPED_TRACE(name);
        const auto source = Fixture(name);
        const auto out = m_dir / (std::filesystem::path(name).filename().string() + ".out.wmv");
        ASSERT_EQ(CopyFiles({source.wstring()}, out.wstring()), 0);
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
        const auto in = testsupport::Packets(source);
        const auto got = testsupport::Packets(out);
        ASSERT_FALSE(in.empty());
        for (int stream = 0; stream < 2; ++stream) {
            EXPECT_EQ(HashesOf(got, stream), HashesOf(in, stream)) << "stream " << stream;
        }
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
        EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=title"), testsupport::ProbeValue(source, "format_tags=title"));
    }
    const auto out = m_dir / "wmv2_wmav2.wmv.out.wmv";
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=artist"), "Fixture Author"); // ffprobe's name for the author
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=copyright"), "Fixture Copyright");
    const double duration = std::stod(testsupport::ProbeValue(out, "format=duration"));
    EXPECT_NEAR(duration, 3.0, 0.2);
    // Seekable: a decode that starts in the middle succeeds at once.
    const auto seek = testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1.5", "-i", out.string(),
                                        "-frames:v", "3", "-f", "null", "-"});
    EXPECT_EQ(seek.exitCode, 0);
    EXPECT_EQ(seek.err, "");
}

TEST_F(WmvCopy, TwoSourcesFollowEachOtherWithExactOffset)
{
    const auto a = Fixture("wmv/wmv2_wmav2.wmv");
    const auto b = Fixture("wmv/wmv2_wmav2_b.wmv");
    const auto out = m_dir / "joined.wmv";
    ASSERT_EQ(CopyFiles({a.wstring(), b.wstring()}, out.wstring()), 0);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    const auto pa = testsupport::Packets(a);
    const auto pb = testsupport::Packets(b);
    const auto got = testsupport::Packets(out);
    for (int stream = 0; stream < 2; ++stream) {
        auto expected = HashesOf(pa, stream);
        const auto second = HashesOf(pb, stream);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(HashesOf(got, stream), expected) << "stream " << stream;
        long long last = -1;
        for (const Packet& p : got) {
            if (p.stream == stream) {
                EXPECT_GT(p.pts, last) << "timestamps must increase";
                last = p.pts;
            }
        }
    }
    EXPECT_NEAR(std::stod(testsupport::ProbeValue(out, "format=duration")), 5.0, 0.25);
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
}

TEST_F(WmvCopy, RangeDeliversOnlyItsSamplesRelativeToItsStart)
{
    const auto source = Fixture("wmv/wmv2_wmav2.wmv");
    const auto out = m_dir / "range.wmv";
    ASSERT_EQ(CopyFiles({source.wstring()}, out.wstring(), 1 * kSecond, 2 * kSecond), 0);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    const auto in = testsupport::Packets(source);
    const auto got = testsupport::Packets(out);
    ASSERT_FALSE(got.empty());
    // Every packet written is one of the source's from the range, and the range's video
    // frames (15 a second) are there.
    std::map<std::string, long long> sourceTime;
    for (const Packet& p : in) {
        sourceTime[p.md5] = p.pts;
    }
    const long long firstPts = std::min_element(in.begin(), in.end(), [](auto& x, auto& y) { return x.pts < y.pts; })->pts;
    int video = 0;
    for (const Packet& p : got) {
        ASSERT_TRUE(sourceTime.count(p.md5));
        EXPECT_GE(sourceTime[p.md5] - firstPts, 1000 - 1);
        EXPECT_LE(sourceTime[p.md5] - firstPts, 2000 + 1);
        video += p.stream == 0 ? 1 : 0;
    }
    EXPECT_GE(video, 14);
    EXPECT_LE(video, 16);
    EXPECT_LT(std::stod(testsupport::ProbeValue(out, "format=duration")), 1.5);
}

TEST_F(WmvCopy, OneStreamRenumberedToOne)
{
    const auto source = Fixture("wmv/wmv2_wmav2.wmv");
    const auto out = m_dir / "audio.wma";
    CDecCompWMV reader;
    ASSERT_EQ(reader.Open(source.wstring(), 0, 0), 0);
    CWMVCopy& engine = reader.Engine();
    ASSERT_EQ(engine.m_streamCount, 2u);
    WORD audio = 0;
    WORD video = 0;
    for (DWORD i = 0; i < engine.m_streamCount; ++i) {
        (engine.m_streamTypes[i] == WMMEDIATYPE_Audio ? audio : video) = engine.m_streamNumbers[i];
    }
    ASSERT_NE(audio, 0);
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(profile->GetStreamByNumber(audio, config.Put()), S_OK);
    ASSERT_EQ(profile->RemoveStreamByNumber(video), S_OK);
    ASSERT_EQ(profile->RemoveStreamByNumber(audio), S_OK);
    ASSERT_EQ(config->SetStreamNumber(1), S_OK);
    ASSERT_EQ(profile->AddStream(config.Get()), S_OK);

    CEncCompWMV writer;
    ASSERT_EQ(writer.Open(out.wstring(), profile.Get()), 0);
    ASSERT_EQ(reader.CopyStreamAttributes(writer.GetHeader(), 0), S_OK);
    ASSERT_EQ(reader.CopyCodecInfoOfType(writer.GetHeader(), WMMEDIATYPE_Audio), S_OK);
    ASSERT_EQ(writer.BeginWriting(), 0);
    CopySink sink;
    sink.writer = &writer;
    sink.renumber[audio] = 1;
    engine.m_sampleCallback = &WriteSample;
    engine.m_callbackUserData = &sink;
    ASSERT_EQ(reader.Run(), 0);
    reader.Close();
    writer.Finish();

    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_type", "v"), "");
    CDecCompWMV check; // ffprobe does not show ASF stream numbers; our reader does
    ASSERT_EQ(check.Open(out.wstring(), 0, 0), 0);
    ASSERT_EQ(check.Engine().m_streamCount, 1u);
    EXPECT_EQ(check.Engine().m_streamNumbers[0], 1);
    EXPECT_TRUE(check.Engine().m_streamTypes[0] == WMMEDIATYPE_Audio);
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), testsupport::PacketHashesOfType(source, 'a'));
    EXPECT_EQ(testsupport::ProbeValue(out, "format_tags=title"), "Fixture Title");
}

TEST_F(WmvCopy, CallbackResultsEndTheRun)
{
    const std::wstring source = Fixture("wmv/wmv2_wmav2.wmv").wstring();
    CDecCompWMV reader;
    CopySink sink; // no writer: nothing is renumbered, so nothing is written
    ASSERT_EQ(reader.Open(source, 0, 0xFFFFFFFFFFFFFFFFull), 0);
    reader.Engine().m_sampleCallback = &WriteSample;
    reader.Engine().m_callbackUserData = &sink;
    sink.stopAfter = 5; // a stop request ends the run without failure
    EXPECT_EQ(reader.Run(), 0);
    EXPECT_EQ(sink.delivered, 5);

    ASSERT_EQ(reader.Open(source, 0, 0), 0);
    CopySink failing;
    failing.failWith = E_FAIL;
    reader.Engine().m_sampleCallback = &WriteSample;
    reader.Engine().m_callbackUserData = &failing;
    EXPECT_EQ(reader.Run(), kErrWmvProcess);
}

TEST_F(WmvCopy, BadSourcesAndWriterMisuseGiveTheirCodes)
{
    CDecCompWMV reader;
    EXPECT_EQ(reader.Open(L"/no/such/file.wmv", 0, 0), kErrWmvOpen);
    EXPECT_EQ(reader.Open(Fixture("wav/pcm16.wav").wstring(), 0, 0), kErrWmvOpen);
    // A truncated file: cut inside the header.
    const auto cut = m_dir / "cut.wmv";
    {
        std::ifstream in(Fixture("wmv/wmv2_wmav2.wmv"), std::ios::binary);
        std::string bytes(300, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(reader.Open(cut.wstring(), 0, 0), kErrWmvOpen);

    CEncCompWMV writer;
    writer.Finish(); // no writer: harmless
    writer.Finish();
    // A preparation that fails before writing, then a fresh start on the same object.
    const auto out = m_dir / "again.wmv";
    {
        CDecCompWMV source;
        ASSERT_EQ(source.Open(Fixture("wmv/wmav2_only.wma").wstring(), 0, 0), 0);
        ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(source.GetProfile());
        CEncCompWMV reused;
        ASSERT_EQ(reused.Open((m_dir / "abandoned.wmv").wstring(), profile.Get()), 0);
        reused.Finish(); // never began writing: the writer is kept, the file is not complete
        ASSERT_EQ(reused.Open(out.wstring(), profile.Get()), 0);
        ASSERT_EQ(reused.BeginWriting(), 0);
        reused.Finish();
    }
    EXPECT_NE(testsupport::ProbeErrors(m_dir / "abandoned.wmv").exitCode, 0);
    EXPECT_EQ(testsupport::ProbeErrors(out).exitCode, 0);

    writer.Finish();
    EXPECT_EQ(writer.BeginWriting(), kErrWmvBeginWriting);
    writer.AddTimeOffset(kSecond / 2); // below a second still counts in full
    writer.AddTimeOffset(10 * kSecond + 7'000'000);
    EXPECT_EQ(writer.GetTimeOffset(), 11 * kSecond + 2'000'000);
}

TEST_F(WmvCopy, AReadFromNearTheRangeWritesWhatAReadFromTheStartWrites)
{
    // 12 s whose sound is sent half a second ahead of its video, buffer windows of 1 s.
    const auto source = m_dir / "ahead.wmv";
    ASSERT_TRUE(wmvtest::MakeSoundAheadFile(source, 4));
    struct RangeCase {
        QWORD start;
        QWORD end;   // 0: to the end of the file
    };
    const RangeCase cases[] = {
        {6 * kSecond, 9 * kSecond},
        {93 * kSecond / 10, 0},                    // 9.3 s, between two video frames
        {11 * kSecond + kSecond / 2, 12 * kSecond},
        {kSecond / 2, 2 * kSecond},               // too early to start anywhere but at the beginning
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.start << " to " << c.end);
        QWORD nearStart = 0;
        QWORD fullStart = 0;
        ASSERT_EQ(CopyRange(source, m_dir / "near.wmv", c.start, c.end, 0, nearStart), 0);
        ASSERT_EQ(CopyRange(source, m_dir / "full.wmv", 0, c.end, c.start, fullStart), 0);
        EXPECT_EQ(fullStart, 0u);
        if (c.start >= 2 * kSecond) {
            EXPECT_GT(nearStart, 0u) << "the read began at the start of the file";
        }
        EXPECT_FALSE(testsupport::Packets(m_dir / "near.wmv").empty());
        EXPECT_TRUE(wmvtest::BytesWithoutIdAndDate(m_dir / "near.wmv") == wmvtest::BytesWithoutIdAndDate(m_dir / "full.wmv"))
            << "a read from near the range wrote other bytes";
    }
}
