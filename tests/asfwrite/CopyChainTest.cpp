#include "tests/support/MediaProbe.h"
#include "wmf/WmfInterfaces.h"
#include "wmf/WmfStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace clipwerk::wmf;
namespace fs = std::filesystem;

namespace {

// Copies what the reader delivers straight into a writer, driving the reader's clock one
// second at a time, as the media layer's copy engine does.
class CCopyCallback final : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
public:
    IWMReaderAdvanced* reader = nullptr;
    IWMWriterAdvanced* writer = nullptr;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IWMStatusCallback || riid == IID_IWMReaderCallback) {
            *ppv = static_cast<IWMReaderCallback*>(this);
        } else if (riid == IID_IWMReaderCallbackAdvanced) {
            *ppv = static_cast<IWMReaderCallbackAdvanced*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG AddRef() override { return 2; } // lives on the test's stack
    ULONG Release() override { return 1; }

    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override
    {
        if (status == WMT_STARTED) {
            m_clock = 10'000'000;
            reader->DeliverTime(m_clock);
        }
        if (status == WMT_OPENED || status == WMT_EOF) {
            std::lock_guard lock(m_mutex);
            (status == WMT_OPENED ? m_opened : m_ended) = true;
            m_openResult = status == WMT_OPENED ? hr : m_openResult;
        }
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return E_UNEXPECTED; }
    HRESULT OnStreamSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* buffer, void*) override
    {
        if (FAILED(writer->WriteStreamSample(stream, time, 0, duration, flags, buffer))) {
            ++failures;
        }
        ++samples;
        return S_OK;
    }
    HRESULT OnTime(QWORD, void*) override
    {
        m_clock += 10'000'000;
        reader->DeliverTime(m_clock);
        return S_OK;
    }
    HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return S_OK; }
    HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
    HRESULT AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
    HRESULT AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

    bool Wait(bool opened)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return opened ? m_opened : m_ended; });
    }
    HRESULT OpenResult()
    {
        std::lock_guard lock(m_mutex);
        return m_openResult;
    }

    std::atomic<int> failures{0};
    std::atomic<int> samples{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false;
    bool m_ended = false;
    HRESULT m_openResult = S_OK;
    QWORD m_clock = 0; // only touched on the reader's thread
};

// Copies every attribute, codec description and script of the source into the writer's
// header; refused (read-only) attributes are skipped, as the media layer skips them.
void CopyHeader(IWMHeaderInfo* from, IWMHeaderInfo* to, int& refused)
{
    for (WORD stream : {WORD{0}, WORD{1}, WORD{2}}) {
        WORD count = 0;
        ASSERT_EQ(from->GetAttributeCount(stream, &count), S_OK);
        for (WORD i = 0; i < count; ++i) {
            WORD number = stream;
            WORD nameLength = 0;
            WORD valueLength = 0;
            WMT_ATTR_DATATYPE type{};
            ASSERT_EQ(from->GetAttributeByIndex(i, &number, nullptr, &nameLength, &type, nullptr, &valueLength), S_OK);
            std::wstring name(nameLength, L'\0');
            std::vector<BYTE> value(valueLength);
            ASSERT_EQ(from->GetAttributeByIndex(i, &number, name.data(), &nameLength, &type, value.data(), &valueLength),
                      S_OK);
            const HRESULT hr = to->SetAttribute(stream, name.c_str(), type, value.data(), valueLength);
            ASSERT_TRUE(hr == S_OK || hr == E_INVALIDARG);
            refused += hr == E_INVALIDARG ? 1 : 0;
        }
    }
    ComPtr<IWMHeaderInfo3> from3;
    ComPtr<IWMHeaderInfo3> to3;
    ASSERT_EQ(from->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(from3.Put())), S_OK);
    ASSERT_EQ(to->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(to3.Put())), S_OK);
    DWORD codecs = 0;
    ASSERT_EQ(from3->GetCodecInfoCount(&codecs), S_OK);
    for (DWORD i = 0; i < codecs; ++i) {
        WORD nameLength = 0;
        WORD textLength = 0;
        WORD infoLength = 0;
        WMT_CODEC_INFO_TYPE type{};
        ASSERT_EQ(from3->GetCodecInfo(i, &nameLength, nullptr, &textLength, nullptr, &type, &infoLength, nullptr), S_OK);
        std::wstring name(nameLength, L'\0');
        std::wstring text(textLength, L'\0');
        std::vector<BYTE> info(infoLength);
        ASSERT_EQ(from3->GetCodecInfo(i, &nameLength, name.data(), &textLength, text.data(), &type, &infoLength,
                                      info.data()),
                  S_OK);
        ASSERT_EQ(to3->AddCodecInfo(name.c_str(), text.c_str(), type, infoLength, info.data()), S_OK);
    }
}

// Source → reader → writer → file, with the source's profile and header.
void Copy(const fs::path& in, const fs::path& out, int& refused)
{
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.Put()), S_OK);
    ComPtr<IWMReaderAdvanced> readerAdvanced;
    ComPtr<IWMHeaderInfo> readerHeader;
    ASSERT_EQ(reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(readerAdvanced.Put())), S_OK);
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(readerHeader.Put())), S_OK);
    CCopyCallback callback;
    callback.reader = readerAdvanced.Get();
    ASSERT_EQ(reader->Open(in.wstring().c_str(), &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.Wait(true));
    ASSERT_EQ(callback.OpenResult(), S_OK);
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.Put())), S_OK);

    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterAdvanced> writerAdvanced;
    ComPtr<IWMHeaderInfo> writerHeader;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.Put()), S_OK);
    ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, reinterpret_cast<void**>(writerAdvanced.Put())), S_OK);
    ASSERT_EQ(writer->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(writerHeader.Put())), S_OK);
    ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
    DWORD inputs = 0;
    ASSERT_EQ(writer->GetInputCount(&inputs), S_OK);
    for (DWORD i = 0; i < inputs; ++i) {
        ASSERT_EQ(writer->SetInputProps(i, nullptr), S_OK);
    }
    ASSERT_EQ(writer->SetOutputFilename(out.wstring().c_str()), S_OK);
    CopyHeader(readerHeader.Get(), writerHeader.Get(), refused);
    ASSERT_EQ(writer->BeginWriting(), S_OK);

    callback.writer = writerAdvanced.Get();
    ASSERT_EQ(readerAdvanced->SetUserProvidedClock(TRUE), S_OK);
    ASSERT_EQ(readerAdvanced->SetManualStreamSelection(TRUE), S_OK);
    DWORD streams = 0;
    ASSERT_EQ(profile->GetStreamCount(&streams), S_OK);
    for (DWORD i = 0; i < streams; ++i) {
        ComPtr<IWMStreamConfig> config;
        WORD number = 0;
        ASSERT_EQ(profile->GetStream(i, config.Put()), S_OK);
        ASSERT_EQ(config->GetStreamNumber(&number), S_OK);
        ASSERT_EQ(readerAdvanced->SetReceiveStreamSamples(number, TRUE), S_OK);
    }
    ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(callback.Wait(false));
    ASSERT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(callback.failures.load(), 0);
    EXPECT_GT(callback.samples.load(), 0);
    ASSERT_EQ(writer->EndWriting(), S_OK);
}

} // namespace

// Our reader feeding our writer, twice over: each generation keeps every packet, the
// content description texts and the duration of the ffmpeg-made original.
TEST(CopyChain, ReaderIntoWriterKeepsPacketsTextsAndDurationOverTwoGenerations)
{
    const fs::path original = testsupport::Fixture("wmv/wmv2_wmav2.wmv");
    const fs::path dir = testsupport::TempDir("copy_chain");
    const fs::path first = dir / "first.wmv";
    const fs::path second = dir / "second.wmv";
    int refused = 0;
    Copy(original, first, refused);
    EXPECT_GT(refused, 0); // the source's computed attributes (Duration, Bitrate, …)
    Copy(first, second, refused);

    const double duration = std::atof(testsupport::ProbeValue(original, "format=duration").c_str());
    for (const fs::path& copy : {first, second}) {
        EXPECT_EQ(testsupport::ProbeErrors(copy).err, "") << copy;
        for (char type : {'v', 'a'}) {
            EXPECT_EQ(testsupport::PacketHashesOfType(copy, type), testsupport::PacketHashesOfType(original, type))
                << copy << " " << type;
        }
        for (const char* tag : {"format_tags=title", "format_tags=artist", "format_tags=copyright"}) {
            EXPECT_EQ(testsupport::ProbeValue(copy, tag), testsupport::ProbeValue(original, tag)) << copy << " " << tag;
        }
        EXPECT_NEAR(std::atof(testsupport::ProbeValue(copy, "format=duration").c_str()), duration, 0.07) << copy;
    }
}
