#include "WMVCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace clipwerk::wmv {

namespace {

constexpr QWORD kOneSecond = 10'000'000; // 100-ns units

void StdoutSink(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

std::atomic<void (*)(const char*)> g_sink{&StdoutSink};

void Diagnostic(const char* format, HRESULT hr)
{
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(hr));
    g_sink.load()(line);
}

void Diagnostic(const char* line) { g_sink.load()(line); }

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// The streams of a profile with their buffer windows.
class CProfileStreamTable {
public:
    HRESULT Load(IWMProfile* profile);
    DWORD LargestBufferWindow() const; // milliseconds

private:
    struct Entry {
        WORD number = 0;
        DWORD bufferWindow = 0;
    };

    std::vector<Entry> m_streams;
};

HRESULT CProfileStreamTable::Load(IWMProfile* profile)
{
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr)) {
        return hr;
    }
    m_streams.assign(count, Entry{});
    for (DWORD i = 0; i < count; ++i) {
        Entry& entry = m_streams[i];
        ComPtr<IWMStreamConfig> config;
        if (FAILED(hr = profile->GetStream(i, config.Put())) || FAILED(hr = config->GetStreamNumber(&entry.number)) ||
            FAILED(hr = config->GetBufferWindow(&entry.bufferWindow))) {
            return hr;
        }
    }
    return S_OK;
}

DWORD CProfileStreamTable::LargestBufferWindow() const
{
    DWORD largest = 0;
    for (const Entry& entry : m_streams) {
        largest = std::max(largest, entry.bufferWindow);
    }
    return largest;
}

QWORD SaturatingAdd(QWORD a, QWORD b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

} // namespace

void SetDiagnosticSink(void (*sink)(const char* line)) { g_sink = sink != nullptr ? sink : &StdoutSink; }

CWMVCopy::CWMVCopy() = default;

CWMVCopy::~CWMVCopy() { Close(); }

HRESULT CWMVCopy::Init(const std::wstring& path, QWORD rangeStart, QWORD rangeEnd)
{
    m_section = CWmvSection(rangeStart, rangeEnd == 0 ? CWmvSection::kNoEnd : rangeEnd, {}, {}, 0);
    m_event = std::make_unique<CAutoResetEvent>();
    HRESULT hr = CreateReader(path);
    if (FAILED(hr)) {
        Diagnostic("Could not create the Reader (hr=0x%08x).\n", hr);
        return hr;
    }
    hr = GetProfileInfo();
    if (FAILED(hr)) {
        Diagnostic("Could not update profile information (hr=0x%08x).\n", hr);
        return hr;
    }
    return S_OK;
}

HRESULT CWMVCopy::CreateReader(const std::wstring& path)
{
    Diagnostic("Creating the Reader...\n");
    HRESULT hr = WMCreateReader(nullptr, 0, &m_reader);
    if (FAILED(hr)) {
        return hr;
    }
    if (FAILED(hr = m_reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(&m_readerAdvanced))) ||
        FAILED(hr = m_reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&m_readerHeader)))) {
        return hr;
    }
    m_status = S_OK;
    if (FAILED(hr = m_reader->Open(path.c_str(), this, nullptr))) {
        return hr;
    }
    if (FAILED(hr = WaitForStatus())) {
        return hr;
    }
    WORD stream = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
    QWORD duration = 0;
    WORD length = sizeof duration;
    if (FAILED(hr = m_readerHeader->GetAttributeByName(&stream, g_wszWMDuration, &type,
                                                       reinterpret_cast<BYTE*>(&duration), &length))) {
        return hr;
    }
    m_duration = duration;
    if (m_duration == 0) {
        return E_INVALIDARG; // a live stream or a broken header has nothing to copy
    }
    if (FAILED(hr = m_readerAdvanced->SetUserProvidedClock(TRUE))) {
        return hr;
    }
    return m_readerAdvanced->SetManualStreamSelection(TRUE);
}

HRESULT CWMVCopy::WaitForStatus()
{
    m_event->Wait();
    return m_status.load();
}

HRESULT CWMVCopy::GetProfileInfo()
{
    HRESULT hr = m_reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(&m_profile));
    if (FAILED(hr)) {
        return hr;
    }
    DWORD count = 0;
    if (FAILED(hr = m_profile->GetStreamCount(&count))) {
        return hr;
    }
    m_streamCount = count;
    m_streamTypes.assign(count, GUID_NULL);
    m_streamNumbers.assign(count, 0);
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMStreamConfig> config;
        ComPtr<IWMMediaProps> props;
        if (FAILED(hr = m_profile->GetStream(i, config.Put())) ||
            FAILED(hr = config->GetStreamNumber(&m_streamNumbers[i])) ||
            FAILED(hr = m_readerAdvanced->SetReceiveStreamSamples(m_streamNumbers[i], TRUE)) ||
            FAILED(hr = config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(props.Put()))) ||
            FAILED(hr = props->GetType(&m_streamTypes[i]))) {
            return hr;
        }
    }
    CProfileStreamTable table;
    if (FAILED(hr = table.Load(m_profile))) {
        return hr;
    }
    m_largestBufferWindow = QWORD{table.LargestBufferWindow()} * 10'000;
    // Without a section worked out beforehand: every stream reads on past the end for as far
    // as one can be sent ahead of another (the largest window, the preroll being no larger
    // in the files writers make).
    m_section = CWmvSection(m_section.Start(), m_section.End(), m_streamNumbers, {},
                            CWmvSection::ReadOnBound(m_largestBufferWindow, m_largestBufferWindow));
    // The profile keeps the source's buffer windows: an output sends its samples in the
    // source's order, so no stream runs further ahead than it did there, and an output
    // edited again and again keeps the windows (and the preroll, their largest) of the first.
    return S_OK;
}

void CWMVCopy::SetSection(const CWmvSection& section)
{
    m_section = section;
}

IWMProfile* CWMVCopy::GetProfile()
{
    // The profile itself: what an operation changes in it (streams kept, windows) reaches the output.
    if (m_reader == nullptr || m_profile == nullptr) {
        return nullptr;
    }
    m_profile->AddRef();
    return m_profile;
}

QWORD CWMVCopy::GetReadStart() const
{
    const QWORD start = m_section.Start();
    return start > m_largestBufferWindow ? start - m_largestBufferWindow : 0;
}

HRESULT CWMVCopy::Process()
{
    if (m_reader == nullptr || m_event == nullptr) {
        return E_UNEXPECTED;
    }
    m_status = S_OK;
    m_endOfFile = false;
    m_deliveryEnded = false;
    m_event->Reset();
    // Reading from near the range instead of from the start only saves time: what comes
    // before the range start is skipped below either way.
    HRESULT hr = m_reader->Start(GetReadStart(), 0, 1.0f, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    hr = WaitForStatus();
    // Closing joins the reader's delivery thread: no callback arrives once this returns.
    const HRESULT closed = m_reader->Close();
    if (SUCCEEDED(hr) && FAILED(closed)) {
        Diagnostic("Could not close the reader (hr=0x%08x).\n", closed);
        return closed;
    }
    return hr;
}

void CWMVCopy::Close()
{
    m_streamCount = 0;
    ReleaseAndClear(m_profile);
    ReleaseAndClear(m_readerHeader);
    ReleaseAndClear(m_readerAdvanced);
    ReleaseAndClear(m_reader);
    m_streamTypes.clear();
    m_streamNumbers.clear();
    m_event.reset();
}

HRESULT CWMVCopy::CopyHeader(IWMHeaderInfo* writerHeader)
{
    HRESULT hr = CopyAllAttributes(writerHeader);
    if (FAILED(hr)) {
        Diagnostic("Could not copy attributes (hr=0x%08x).\n", hr);
        return hr;
    }
    hr = CopyCodecInfo(writerHeader, nullptr);
    if (FAILED(hr)) {
        Diagnostic("Could not copy codec info (hr=0x%08x).\n", hr);
        return hr;
    }
    hr = CopyScripts(writerHeader);
    if (FAILED(hr)) {
        Diagnostic("Could not copy scripts (hr=0x%08x).\n", hr);
        return hr;
    }
    return S_OK;
}

HRESULT CWMVCopy::CopyAllAttributes(IWMHeaderInfo* writerHeader)
{
    for (DWORD i = 0; i < m_streamCount; ++i) {
        const HRESULT hr = CopyStreamAttributes(writerHeader, m_streamNumbers[i]);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return CopyStreamAttributes(writerHeader, 0);
}

HRESULT CWMVCopy::CopyStreamAttributes(IWMHeaderInfo* writerHeader, WORD streamNumber)
{
    if (m_readerHeader == nullptr) {
        return E_UNEXPECTED;
    }
    WORD count = 0;
    HRESULT hr = m_readerHeader->GetAttributeCount(streamNumber, &count);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<WCHAR> name;
    std::vector<BYTE> value;
    for (WORD index = 0; index < count; ++index) {
        WORD stream = streamNumber;
        WORD nameLength = 0;
        WORD valueLength = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        if (FAILED(hr = m_readerHeader->GetAttributeByIndex(index, &stream, nullptr, &nameLength, &type, nullptr,
                                                            &valueLength))) {
            return hr;
        }
        name.assign(static_cast<size_t>(nameLength) + 1, L'\0');
        value.assign(static_cast<size_t>(valueLength) + 1, 0);
        if (FAILED(hr = m_readerHeader->GetAttributeByIndex(index, &stream, name.data(), &nameLength, &type,
                                                            value.data(), &valueLength))) {
            return hr;
        }
        if (writerHeader == nullptr) {
            continue;
        }
        hr = writerHeader->SetAttribute(streamNumber, name.data(), type, value.data(), valueLength);
        // Attributes the writer derives itself (read-only ones) are refused this way; skip them.
        if (FAILED(hr) && hr != E_INVALIDARG) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CWMVCopy::CopyCodecInfoOfType(IWMHeaderInfo* writerHeader, GUID majorType)
{
    return CopyCodecInfo(writerHeader, &majorType);
}

HRESULT CWMVCopy::CopyCodecInfo(IWMHeaderInfo* writerHeader, const GUID* onlyType)
{
    if (m_readerHeader == nullptr || writerHeader == nullptr) {
        return E_INVALIDARG;
    }
    ComPtr<IWMHeaderInfo3> source;
    ComPtr<IWMHeaderInfo3> target;
    HRESULT hr = m_readerHeader->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(source.Put()));
    if (FAILED(hr) ||
        FAILED(hr = writerHeader->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(target.Put())))) {
        return hr;
    }
    DWORD count = 0;
    if (FAILED(hr = source->GetCodecInfoCount(&count))) {
        return hr;
    }
    for (DWORD index = 0; index < count; ++index) {
        WORD nameLength = 0;
        WORD descriptionLength = 0;
        WORD dataLength = 0;
        WMT_CODEC_INFO_TYPE codecType = WMT_CODECINFO_UNKNOWN;
        if (FAILED(hr = source->GetCodecInfo(index, &nameLength, nullptr, &descriptionLength, nullptr, &codecType,
                                             &dataLength, nullptr))) {
            return hr;
        }
        std::vector<WCHAR> name(static_cast<size_t>(nameLength) + 1, L'\0');
        std::vector<WCHAR> description(static_cast<size_t>(descriptionLength) + 1, L'\0');
        std::vector<BYTE> data(static_cast<size_t>(dataLength) + 1, 0);
        if (FAILED(hr = source->GetCodecInfo(index, &nameLength, name.data(), &descriptionLength, description.data(),
                                             &codecType, &dataLength, data.data()))) {
            return hr;
        }
        if (onlyType != nullptr) {
            const bool wanted = (*onlyType == WMMEDIATYPE_Audio && codecType == WMT_CODECINFO_AUDIO) ||
                                (*onlyType == WMMEDIATYPE_Video && codecType == WMT_CODECINFO_VIDEO);
            if (!wanted) {
                continue;
            }
        }
        if (FAILED(hr = target->AddCodecInfo(name.data(), description.data(), codecType, dataLength, data.data()))) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CWMVCopy::CopyScripts(IWMHeaderInfo* writerHeader, int64_t shift)
{
    WORD count = 0;
    HRESULT hr = m_readerHeader->GetScriptCount(&count);
    if (FAILED(hr)) {
        return hr;
    }
    for (WORD index = 0; index < count; ++index) {
        WORD typeLength = 0;
        WORD commandLength = 0;
        QWORD time = 0;
        if (FAILED(hr = m_readerHeader->GetScript(index, nullptr, &typeLength, nullptr, &commandLength, &time))) {
            return hr;
        }
        std::vector<WCHAR> type(static_cast<size_t>(typeLength) + 1, L'\0');
        std::vector<WCHAR> command(static_cast<size_t>(commandLength) + 1, L'\0');
        if (FAILED(hr = m_readerHeader->GetScript(index, type.data(), &typeLength, command.data(), &commandLength,
                                                  &time))) {
            return hr;
        }
        // A section keeps the commands of its time, moved with its samples.
        if (!m_section.Holds(time)) {
            continue;
        }
        if (FAILED(hr = writerHeader->AddScript(type.data(), command.data(), Placed(time, shift)))) {
            return hr;
        }
    }
    return CopyMarkers(writerHeader, shift);
}

HRESULT CWMVCopy::CopyMarkers(IWMHeaderInfo* writerHeader, int64_t shift)
{
    WORD count = 0;
    HRESULT hr = m_readerHeader->GetMarkerCount(&count);
    if (FAILED(hr)) {
        return hr;
    }
    for (WORD index = 0; index < count; ++index) {
        WORD nameLength = 0;
        QWORD time = 0;
        if (FAILED(hr = m_readerHeader->GetMarker(index, nullptr, &nameLength, &time))) {
            return hr;
        }
        std::vector<WCHAR> name(static_cast<size_t>(nameLength) + 1, L'\0');
        if (FAILED(hr = m_readerHeader->GetMarker(index, name.data(), &nameLength, &time))) {
            return hr;
        }
        if (!m_section.Holds(time)) {
            continue;
        }
        if (FAILED(hr = writerHeader->AddMarker(name.data(), Placed(time, shift)))) {
            return hr;
        }
    }
    return S_OK;
}

bool CWMVCopy::HasCommands() const
{
    WORD scripts = 0;
    WORD markers = 0;
    return m_readerHeader != nullptr && SUCCEEDED(m_readerHeader->GetScriptCount(&scripts)) &&
           SUCCEEDED(m_readerHeader->GetMarkerCount(&markers)) && scripts + markers > 0;
}

QWORD CWMVCopy::Placed(QWORD time, int64_t shift) const
{
    const QWORD inSection = time - m_section.Start();
    if (shift < 0) {
        const auto back = static_cast<QWORD>(-(shift + 1)) + 1;
        return inSection > back ? inSection - back : 0;
    }
    return inSection > UINT64_MAX - static_cast<QWORD>(shift) ? UINT64_MAX : inSection + static_cast<QWORD>(shift);
}

void CWMVCopy::RecordFailure(HRESULT hr)
{
    m_status = hr;
    m_deliveryEnded = true;
    m_event->Set();
}

HRESULT CWMVCopy::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr) {
        return E_INVALIDARG;
    }
    if (riid == IID_IWMStatusCallback || riid == IID_IWMReaderCallback || riid == IID_IUnknown) {
        *ppvObject = static_cast<IWMReaderCallback*>(this);
    } else if (riid == IID_IWMReaderCallbackAdvanced) {
        *ppvObject = static_cast<IWMReaderCallbackAdvanced*>(this);
    } else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CWMVCopy::AddRef() { return static_cast<ULONG>(++m_refCount); }

ULONG CWMVCopy::Release()
{
    const LONG count = --m_refCount;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT CWMVCopy::OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*)
{
    if (FAILED(m_status.load())) {
        m_event->Set();
        return S_OK;
    }
    if (FAILED(hr)) {
        RecordFailure(hr);
        return S_OK;
    }
    switch (status) {
    case WMT_OPENED:
        Diagnostic("Reader Callback: File is opened.\n");
        m_status = S_OK;
        m_event->Set();
        break;
    case WMT_STARTED:
        // One second past where the reader starts, so a start near a late range does not
        // cost a round of grants per second before it.
        m_clock = SaturatingAdd(GetReadStart(), kOneSecond);
        if (const HRESULT granted = m_readerAdvanced->DeliverTime(m_clock); FAILED(granted)) {
            RecordFailure(granted);
        }
        break;
    case WMT_EOF:
        m_status = S_OK;
        m_endOfFile = true;
        m_event->Set();
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT CWMVCopy::OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*)
{
    RecordFailure(E_UNEXPECTED);
    Diagnostic("Reader Callback: Received a decompressed sample (hr=0x%08x).\n", E_UNEXPECTED);
    return S_OK;
}

HRESULT CWMVCopy::OnStreamSample(WORD streamNum, QWORD sampleTime, QWORD sampleDuration, DWORD flags,
                                 INSSBuffer* sample, void* context)
{
    // The reader goes on delivering until Process closes it; what comes after the end of
    // the delivery is not passed on, so the output does not depend on how fast that is.
    if (m_deliveryEnded) {
        return S_OK;
    }
    const CWmvSection::Verdict verdict = m_section.Take(streamNum, sampleTime, (flags & WM_SF_CLEANPOINT) != 0);
    if (verdict == CWmvSection::Verdict::End) {
        m_deliveryEnded = true;
        m_event->Set();
        return S_OK;
    }
    HRESULT r = S_OK;
    if (verdict == CWmvSection::Verdict::Keep && m_sampleCallback != nullptr) {
        r = m_sampleCallback(streamNum, sampleTime - m_section.Start(), sampleDuration, flags, sample, context,
                             m_callbackUserData);
    }
    if (r != S_OK) {
        if (r < 0) {
            m_status = r;
        }
        m_deliveryEnded = true;
        m_event->Set();
    }
    return S_OK;
}

HRESULT CWMVCopy::OnTime(QWORD, void*)
{
    if (!m_endOfFile && m_readerAdvanced != nullptr) {
        m_clock = SaturatingAdd(m_clock, kOneSecond);
        if (const HRESULT granted = m_readerAdvanced->DeliverTime(m_clock); FAILED(granted)) {
            RecordFailure(granted);
        }
    }
    return S_OK;
}

HRESULT CWMVCopy::OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) { return S_OK; }
HRESULT CWMVCopy::OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) { return S_OK; }
HRESULT CWMVCopy::AllocateForStream(WORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }
HRESULT CWMVCopy::AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }

} // namespace clipwerk::wmv
