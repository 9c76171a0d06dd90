#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "AsfBuilder.h"
#include "tests/support/MediaProbe.h"
#include "ReaderHarness.h"
#include "wmf/WmfStrings.h"

using namespace asftest;
using namespace clipwerk::wmf;

namespace {

std::wstring Wide(const std::filesystem::path& p)
{
    return p.wstring();
}

// A folder of the running test's own (tests run in parallel processes).
std::filesystem::path TestDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return testsupport::TempDir(std::string("wmf_reader_") + info->test_suite_name() + "_" + info->name());
}

std::filesystem::path WriteTemp(const std::filesystem::path& dir, const std::string& name,
                                const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<WORD> StreamNumbers(IWMReader* reader)
{
    ComPtr<IWMProfile> profile;
    reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.Put()));
    DWORD count = 0;
    profile->GetStreamCount(&count);
    std::vector<WORD> numbers;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMStreamConfig> config;
        WORD n = 0;
        profile->GetStream(i, config.Put());
        config->GetStreamNumber(&n);
        numbers.push_back(n);
    }
    return numbers;
}

std::wstring StringAttribute(IWMReader* reader, const wchar_t* name)
{
    ComPtr<IWMHeaderInfo> header;
    reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(header.Put()));
    WORD stream = 0;
    WMT_ATTR_DATATYPE type{};
    WORD length = 0;
    if (FAILED(header->GetAttributeByName(&stream, name, &type, nullptr, &length)) || type != WMT_TYPE_STRING) {
        return L"<missing>";
    }
    std::vector<BYTE> value(length);
    header->GetAttributeByName(&stream, name, &type, value.data(), &length);
    return Utf16LeToWide(value.data(), value.size());
}

class ReaderOnFixtures : public ::testing::TestWithParam<const char*> {};

// Every sample of every stream arrives, with the bytes and times ffmpeg sees in the file.
TEST_P(ReaderOnFixtures, DeliversEverySampleAsFfmpegSeesIt)
{
    const std::filesystem::path file = testsupport::Fixture(std::string("wmv/") + GetParam());
    CTestCallback callback;
    IWMReader* raw = nullptr;
    ASSERT_EQ(ReadWholeFile(Wide(file), callback, &raw), S_OK);
    ComPtr<IWMReader> reader = ComPtr<IWMReader>::Attach(raw);

    const std::vector<WORD> numbers = StreamNumbers(reader.Get());
    const std::vector<testsupport::Packet> packets = testsupport::Packets(file);
    ASSERT_FALSE(packets.empty());
    std::map<WORD, std::vector<std::pair<std::string, long long>>> expected, actual;
    for (const testsupport::Packet& p : packets) {
        ASSERT_LT(static_cast<size_t>(p.stream), numbers.size());
        expected[numbers[p.stream]].emplace_back(p.md5, p.pts);
    }
    for (const CRecordedSample& s : callback.samples) {
        actual[s.stream].emplace_back(s.md5, static_cast<long long>(s.time / 10000));
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(callback.clockViolations, 0);
    EXPECT_GE(callback.timeCalls, 1);   // the files are longer than one clock step
    EXPECT_EQ(callback.uncompressed, 0);
    ASSERT_FALSE(callback.samples.empty());
    EXPECT_EQ(callback.statuses.front(), WMT_OPENED);
    EXPECT_EQ(callback.statuses.back(), WMT_EOF);
}

// The file-level "Duration" is the play duration without preroll, as ffprobe reports it.
TEST_P(ReaderOnFixtures, DurationAttributeMatchesTheStreamDuration)
{
    const std::filesystem::path file = testsupport::Fixture(std::string("wmv/") + GetParam());
    CTestCallback callback;
    IWMReader* raw = nullptr;
    ASSERT_EQ(ReadWholeFile(Wide(file), callback, &raw), S_OK);
    ComPtr<IWMReader> reader = ComPtr<IWMReader>::Attach(raw);
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(header.Put())), S_OK);
    WORD stream = 0;
    WMT_ATTR_DATATYPE type{};
    QWORD duration = 0;
    WORD length = sizeof duration;
    ASSERT_EQ(header->GetAttributeByName(&stream, g_wszWMDuration, &type,
                                         reinterpret_cast<BYTE*>(&duration), &length),
              S_OK);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    const double seconds = std::stod(testsupport::ProbeValue(file, "stream=duration", "a:0"));
    EXPECT_EQ(duration, static_cast<QWORD>(seconds * 1000 + 0.5) * 10000);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderOnFixtures,
                         ::testing::Values("wmv2_wmav2.wmv", "wmv2_wmav2_b.wmv", "wmv1_wmav1.wmv", "msmpeg4v3.asf",
                                           "wmav2_only.wma", "wmav2_only_b.wma"));

TEST(Reader, ReportsTheContentDescriptionTexts)
{
    struct Case {
        const char* file;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Case cases[] = {
        {"wmv2_wmav2.wmv", g_wszWMTitle, L"Fixture Title"},
        {"wmv2_wmav2.wmv", g_wszWMAuthor, L"Fixture Author"},
        {"wmv2_wmav2.wmv", g_wszWMCopyright, L"Fixture Copyright"},
        {"wmv2_wmav2.wmv", g_wszWMDescription, L"Fixture Comment"},
        {"wmav2_only.wma", g_wszWMTitle, L"Sound Title"},
    };
    for (const Case& c : cases) {
        CTestCallback callback;
        IWMReader* raw = nullptr;
        ASSERT_EQ(ReadWholeFile(Wide(testsupport::Fixture(std::string("wmv/") + c.file)), callback, &raw), S_OK);
        ComPtr<IWMReader> reader = ComPtr<IWMReader>::Attach(raw);
        EXPECT_EQ(StringAttribute(reader.Get(), c.name), c.value) << c.file;
    }
}

TEST(Reader, FirstVideoSampleIsACleanPointAndLaterOnesFollowTheFile)
{
    CTestCallback callback;
    ASSERT_EQ(ReadWholeFile(Wide(testsupport::Fixture("wmv/wmv2_wmav2.wmv")), callback), S_OK);
    int clean = 0;
    int videoSamples = 0;
    bool firstVideoClean = false;
    for (const CRecordedSample& s : callback.samples) {
        if (s.stream == 1) {
            if (videoSamples == 0) {
                firstVideoClean = (s.flags & WM_SF_CLEANPOINT) != 0;
            }
            ++videoSamples;
            clean += (s.flags & WM_SF_CLEANPOINT) != 0 ? 1 : 0;
        }
    }
    EXPECT_TRUE(firstVideoClean);
    // 3 s at 15 frames per second with a key frame every 15 frames.
    EXPECT_EQ(clean, 3);
    EXPECT_GT(videoSamples, clean);
}

TEST(Reader, ASampleTheProgramHoldsOnToKeepsItsBytes)
{
    // The reader reuses the memory of samples the program is done with; one the program
    // still holds a reference to must stay as delivered, whatever comes after it.
    CTestCallback callback;
    callback.keepBuffers = true;
    ASSERT_EQ(ReadWholeFile(Wide(testsupport::Fixture("wmv/wmv2_wmav2.wmv")), callback), S_OK);
    ASSERT_EQ(callback.keptBuffers.size(), callback.samples.size());
    ASSERT_GT(callback.samples.size(), 10u);
    for (size_t i = 0; i < callback.samples.size(); ++i) {
        BYTE* data = nullptr;
        DWORD length = 0;
        ASSERT_EQ(callback.keptBuffers[i]->GetBufferAndLength(&data, &length), S_OK);
        ASSERT_EQ(length, callback.samples[i].size) << "sample " << i;
        EXPECT_EQ(testsupport::Md5Hex(data, length), callback.samples[i].md5) << "sample " << i;
    }
}

TEST(Reader, AnswersTheInterfacesOfTheRuntimeReader)
{
    CTestCallback callback;
    IWMReader* raw = nullptr;
    ASSERT_EQ(ReadWholeFile(Wide(testsupport::Fixture("wmv/wmv2_wmav2.wmv")), callback, &raw), S_OK);
    ComPtr<IWMReader> reader = ComPtr<IWMReader>::Attach(raw);
    for (const IID& iid : {IID_IUnknown, IID_IWMReader, IID_IWMReaderAdvanced, IID_IWMHeaderInfo, IID_IWMHeaderInfo2,
                           IID_IWMHeaderInfo3, IID_IWMProfile}) {
        ComPtr<IUnknown> other;
        EXPECT_EQ(reader->QueryInterface(iid, reinterpret_cast<void**>(other.Put())), S_OK);
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(reader->QueryInterface(IID_IWMWriter, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The codec list that ffmpeg wrote, through the third header interface.
    ComPtr<IWMHeaderInfo3> header;
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(header.Put())), S_OK);
    DWORD codecs = 0;
    ASSERT_EQ(header->GetCodecInfoCount(&codecs), S_OK);
    ASSERT_EQ(codecs, 2u);
    std::vector<WMT_CODEC_INFO_TYPE> types;
    for (DWORD i = 0; i < codecs; ++i) {
        WORD a = 0, b = 0, c = 0;
        WMT_CODEC_INFO_TYPE type{};
        ASSERT_EQ(header->GetCodecInfo(i, &a, nullptr, &b, nullptr, &type, &c, nullptr), S_OK);
        types.push_back(type);
    }
    EXPECT_EQ(types, (std::vector<WMT_CODEC_INFO_TYPE>{WMT_CODECINFO_VIDEO, WMT_CODECINFO_AUDIO}));
    // A reader's header is read-only.
    const std::vector<BYTE> title = Text(L"x");
    EXPECT_EQ(header->SetAttribute(0, L"Title", WMT_TYPE_STRING, title.data(), static_cast<WORD>(title.size())),
              NS_E_INVALID_REQUEST);
}

TEST(Reader, MarksTheSampleAfterLostDataAsADiscontinuity)
{
    CAsfLayout layout;
    const std::vector<uint8_t> frame(600, 3);
    layout.packets.push_back(OnePayload(Part(1, 1, 0, frame, 0, 300, true)));
    layout.packets.push_back(OnePayload(Whole(1, 2, 40, std::vector<uint8_t>(50, 5), true)));
    layout.packets.push_back(OnePayload(Whole(1, 3, 80, std::vector<uint8_t>(50, 6))));
    CTestCallback callback;
    ASSERT_EQ(ReadWholeFile(Wide(WriteTemp(TestDir(), "lost.wma", BuildAsf(layout))), callback), S_OK);
    ASSERT_EQ(callback.samples.size(), 2u);
    EXPECT_EQ(callback.samples[0].flags, WM_SF_CLEANPOINT | WM_SF_DISCONTINUITY | WM_SF_DATALOSS);
    EXPECT_EQ(callback.samples[1].flags, 0u);
    EXPECT_EQ(callback.samples[1].time, 800000u);
}

// Start's duration limits the delivery; 0 means to the end.
TEST(Reader, StartDurationEndsTheDelivery)
{
    const std::wstring path = Wide(testsupport::Fixture("wmv/wmav2_only.wma"));
    size_t whole = 0;
    for (QWORD duration : {QWORD{0}, QWORD{10000000}}) {
        ComPtr<IWMReader> reader;
        ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
        ComPtr<IWMReaderAdvanced> advanced;
        reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
        CTestCallback callback;
        ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
        ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
        advanced->SetReceiveStreamSamples(1, TRUE);   // no user clock: as fast as it goes
        ASSERT_EQ(reader->Start(0, duration, 1.0f, nullptr), S_OK);
        ASSERT_TRUE(callback.WaitFor(WMT_EOF));
        EXPECT_EQ(reader->Close(), S_OK);
        ASSERT_FALSE(callback.samples.empty());
        if (duration == 0) {
            whole = callback.samples.size();
            EXPECT_GT(callback.samples.back().time, 20000000u);
        } else {
            EXPECT_LT(callback.samples.size(), whole);
            EXPECT_LE(callback.samples.back().time, duration);
        }
    }
}

// Opens path with the program's clock and every stream delivered compressed, runs fn (which
// may change the file) and starts at the time; then waits for the end or a failure.
template <class F>
void StartAt(const std::wstring& path, QWORD start, CTestCallback& callback, F beforeStart)
{
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    ComPtr<IWMReaderAdvanced> advanced;
    reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
    callback.clockOf = advanced.Get();
    ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
    advanced->SetUserProvidedClock(TRUE);
    for (WORD n : StreamNumbers(reader.Get())) {
        advanced->SetReceiveStreamSamples(n, TRUE);
    }
    beforeStart();
    ASSERT_EQ(reader->Start(start, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitForEnd());
    EXPECT_EQ(reader->Close(), S_OK);
}

// Data that was there when the file was opened and is gone when it is read is a failure of
// the read, reported through the status callback, not the end of the file; a file that was
// already short when it was opened is read up to its last whole packet.
TEST(Reader, DataGoneAfterOpeningFailsTheRead)
{
    CAsfLayout layout;
    layout.packetSize = 256;
    for (uint8_t i = 0; i < 20; ++i) {
        layout.packets.push_back(OnePayload(Whole(1, i, i * 40u, std::vector<uint8_t>(100, i))));
    }
    const std::vector<uint8_t> file = BuildAsf(layout);
    const auto cutSize = static_cast<uintmax_t>(file.size() - 10 * 256 - 100);
    const std::filesystem::path dir = TestDir();
    {
        const std::filesystem::path path = WriteTemp(dir, "shrinks.wma", file);
        CTestCallback callback;
        StartAt(Wide(path), 0, callback, [&] { std::filesystem::resize_file(path, cutSize); });
        ASSERT_FALSE(callback.statuses.empty());
        EXPECT_EQ(callback.statuses.back(), WMT_ERROR);
        EXPECT_TRUE(FAILED(callback.results.back()));
        EXPECT_EQ(std::count(callback.statuses.begin(), callback.statuses.end(), WMT_EOF), 0);
    }
    {
        const std::filesystem::path path = WriteTemp(dir, "short.wma", file);
        std::filesystem::resize_file(path, cutSize);
        CTestCallback callback;
        StartAt(Wide(path), 0, callback, [] {});
        ASSERT_FALSE(callback.statuses.empty());
        EXPECT_EQ(callback.statuses.back(), WMT_EOF);
        EXPECT_EQ(callback.samples.size(), 9u);   // the tenth packet is cut
    }
}

// Start with a time: from that time on the same samples as a start at 0, earlier ones being
// for the caller to skip; and for a time late in the file, fewer of them.
TEST(Reader, StartAtATimeDeliversWhatAFullReadDeliversFromThere)
{
    // 4 s of 25 frames a second split over packets, the sound sent 60 ms ahead; a preroll and
    // buffer windows of 100 ms.
    CAsfLayout layout;
    layout.packetSize = 300;
    layout.prerollMs = 100;
    layout.streams = {{1, false}, {2, true}};
    layout.extensionObjects.push_back(ExtendedStreamProperties(1, 100000, 100, 400000, L""));
    layout.extensionObjects.push_back(ExtendedStreamProperties(2, 32000, 100, 0, L""));
    for (uint32_t i = 0; i < 100; ++i) {
        const uint32_t ms = 100 + 40 * i;
        CPacket a = OnePayload(Whole(2, static_cast<uint8_t>(i), ms + 60, std::vector<uint8_t>(40, static_cast<uint8_t>(i))));
        a.sendTime = ms - 100;
        layout.packets.push_back(a);
        std::vector<uint8_t> frame(500, static_cast<uint8_t>(i * 3));
        for (size_t at = 0; at < frame.size(); at += 240) {
            CPacket v = OnePayload(Part(1, static_cast<uint8_t>(i), ms, frame, at, std::min<size_t>(240, frame.size() - at), i % 10 == 0));
            v.sendTime = ms - 100;
            layout.packets.push_back(v);
        }
    }
    const std::wstring path = Wide(WriteTemp(TestDir(), "long.wmv", BuildAsf(layout)));
    CTestCallback full;
    StartAt(path, 0, full, [] {});
    ASSERT_FALSE(full.samples.empty());
    auto from = [](const std::vector<CRecordedSample>& samples, QWORD time) {
        std::vector<std::tuple<WORD, QWORD, QWORD, DWORD, std::string>> out;
        for (const CRecordedSample& s : samples) {
            if (s.time >= time) {
                out.emplace_back(s.stream, s.time, s.duration, s.flags, s.md5);
            }
        }
        return out;
    };
    for (QWORD time : {QWORD{5000000}, QWORD{20000000}, QWORD{35000000}}) {
        CTestCallback near;
        StartAt(path, time, near, [] {});
        EXPECT_EQ(from(near.samples, time), from(full.samples, time)) << time;
        EXPECT_EQ(near.statuses.back(), WMT_EOF);
        EXPECT_LT(near.samples.size(), full.samples.size() - 2 * (time / 400000 - 5)) << time;
    }
}

TEST(Reader, OpenFailuresComeBackAtOnce)
{
    asftest::CAsfLayout protectedLayout;
    protectedLayout.headerObjects.push_back(ContentEncryption());
    protectedLayout.packets.push_back(OnePayload(Whole(1, 0, 0, std::vector<uint8_t>(100, 7))));
    asftest::CAsfLayout encryptedStream;
    encryptedStream.streams = {{1, true, true}};
    encryptedStream.packets = protectedLayout.packets;
    std::vector<uint8_t> notAsf(4000, 0x41);
    struct Case {
        std::wstring path;
        HRESULT expected;
    };
    const std::filesystem::path dir = TestDir();
    const Case cases[] = {
        {Wide(WriteTemp(dir, "protected.wma", BuildAsf(protectedLayout))), NS_E_DRM_LICENSE_NOTACQUIRED},
        {Wide(WriteTemp(dir, "encrypted.wma", BuildAsf(encryptedStream))), NS_E_DRM_LICENSE_NOTACQUIRED},
        {Wide(WriteTemp(dir, "garbage.wma", notAsf)), NS_E_INVALID_DATA},
        {Wide(dir / "does-not-exist.wmv"), NS_E_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        ComPtr<IWMReader> reader;
        ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
        CTestCallback callback;
        EXPECT_EQ(reader->Open(c.path.c_str(), &callback, nullptr), c.expected);
        EXPECT_TRUE(callback.statuses.empty());
        EXPECT_EQ(reader->Close(), S_OK);
    }
}

TEST(Reader, WithoutCompressedDeliveryNoSampleArrives)
{
    CAsfLayout layout;
    layout.packets.push_back(OnePayload(Whole(1, 0, 0, std::vector<uint8_t>(100, 7))));
    const std::wstring path = Wide(WriteTemp(TestDir(), "plain.wma", BuildAsf(layout)));
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    CTestCallback callback;
    ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_EOF));
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_TRUE(callback.samples.empty());
    EXPECT_EQ(callback.uncompressed, 0);
}

// ---- threads (run under ThreadSanitizer by `make tsan`) ------------------------------------

// Many small samples so that delivery is still under way when Close is called.
std::wstring LongFile()
{
    CAsfLayout layout;
    layout.packetSize = 128;
    layout.playDuration = 3000ull * 10000000;
    for (uint32_t i = 0; i < 3000; ++i) {
        layout.packets.push_back(OnePayload(Whole(1, static_cast<uint8_t>(i), i * 10, std::vector<uint8_t>(60, 1))));
    }
    return Wide(WriteTemp(TestDir(), "long.wma", BuildAsf(layout)));
}

TEST(ReaderThreads, CloseDuringDeliveryStopsEveryCallback)
{
    const std::wstring path = LongFile();
    for (int round = 0; round < 5; ++round) {
        ComPtr<IWMReader> reader;
        ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
        ComPtr<IWMReaderAdvanced> advanced;
        reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
        CTestCallback callback;
        callback.clockOf = advanced.Get();
        callback.step = 10000;   // one millisecond per grant: many round trips
        // The 20th sample holds the reader until Close has begun, so Close meets a running delivery.
        std::atomic<int> seen{0};
        std::atomic<bool> closing{false};
        callback.onSample = [&](const CRecordedSample&) {
            if (++seen == 20) {
                while (!closing.load()) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            return S_OK;
        };
        ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
        ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
        advanced->SetUserProvidedClock(TRUE);
        advanced->SetReceiveStreamSamples(1, TRUE);
        ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
        while (seen.load() < 20) {
            std::this_thread::yield();
        }
        closing = true;
        ASSERT_EQ(reader->Close(), S_OK);
        EXPECT_EQ(callback.callbackRunning.load(), 0);
        // The reader has let go of the callback: nothing can follow.
        EXPECT_EQ(callback.References(), 1u);
        EXPECT_LT(callback.SampleCount(), 3000u);
    }
}

TEST(ReaderThreads, ACallbackMayBlockAndCallBackIntoTheReader)
{
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    ComPtr<IWMReaderAdvanced> advanced;
    reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
    CTestCallback callback;
    callback.clockOf = advanced.Get();
    std::atomic<int> seen{0};
    std::atomic<bool> released{false};
    // The tenth sample waits until the test thread lets it go; the reader may not run ahead.
    callback.onSample = [&](const CRecordedSample&) {
        if (++seen == 10) {
            while (!released.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            BOOL receive = FALSE;
            advanced->GetReceiveStreamSamples(1, &receive);
            EXPECT_EQ(receive, TRUE);
        }
        return S_OK;
    };
    ASSERT_EQ(reader->Open(LongFile().c_str(), &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
    advanced->SetUserProvidedClock(TRUE);
    advanced->SetReceiveStreamSamples(1, TRUE);
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    while (seen.load() < 10) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.load(), 10);
    released = true;
    ASSERT_TRUE(callback.WaitFor(WMT_EOF));
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(callback.samples.size(), 3000u);
    EXPECT_EQ(callback.clockViolations, 0);
}

// Close from inside a sample callback cannot wait for its own thread; it still ends delivery.
TEST(ReaderThreads, CloseFromInsideACallbackEndsDelivery)
{
    const std::wstring path = LongFile();
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    ComPtr<IWMReaderAdvanced> advanced;
    reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
    CTestCallback callback;
    callback.clockOf = advanced.Get();
    std::atomic<int> seen{0};
    std::atomic<HRESULT> closed{E_FAIL};
    callback.onSample = [&](const CRecordedSample&) {
        if (++seen == 5) {
            closed = reader->Close();
        }
        return S_OK;
    };
    ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
    advanced->SetUserProvidedClock(TRUE);
    advanced->SetReceiveStreamSamples(1, TRUE);
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    while (closed.load() == E_FAIL) {
        std::this_thread::yield();
    }
    EXPECT_EQ(closed.load(), S_OK);
    // The same reader opens the next file once the callback has returned; the opening ends
    // the old delivery thread first and lets go of its callback, so nothing of the old run
    // can follow.
    CTestCallback next;
    ASSERT_EQ(reader->Open(path.c_str(), &next, nullptr), S_OK);
    EXPECT_EQ(callback.References(), 1u);
    EXPECT_EQ(seen.load(), 5);
    ASSERT_TRUE(next.WaitFor(WMT_OPENED));
    EXPECT_EQ(reader->Close(), S_OK);
}

TEST(ReaderThreads, StartingAgainDeliversTheFileAgain)
{
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    ComPtr<IWMReaderAdvanced> advanced;
    reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
    CTestCallback callback;
    callback.clockOf = advanced.Get();
    const std::wstring path = Wide(testsupport::Fixture("wmv/wmav2_only.wma"));
    ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
    advanced->SetUserProvidedClock(TRUE);
    advanced->SetReceiveStreamSamples(1, TRUE);
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_EOF));
    const size_t once = callback.SampleCount();
    ASSERT_GT(once, 0u);
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitFor(WMT_EOF, 2));
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(callback.samples.size(), 2 * once);
}

TEST(ReaderThreads, ReaderCanBeOpenedAgainAfterClose)
{
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    for (const char* name : {"wmav2_only.wma", "wmv2_wmav2_b.wmv"}) {
        CTestCallback callback;
        const std::wstring path = Wide(testsupport::Fixture(std::string("wmv/") + name));
        ASSERT_EQ(reader->Open(path.c_str(), &callback, nullptr), S_OK);
        EXPECT_EQ(reader->Open(path.c_str(), &callback, nullptr), NS_E_INVALID_REQUEST);
        ASSERT_TRUE(callback.WaitFor(WMT_OPENED));
        EXPECT_EQ(StreamNumbers(reader.Get()).size(), std::string(name).ends_with(".wma") ? 1u : 2u);
        EXPECT_EQ(reader->Close(), S_OK);
    }
}

} // namespace
