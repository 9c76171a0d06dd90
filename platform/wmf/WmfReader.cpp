#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "AsfDemuxer.h"
#include "WmfBuffer.h"
#include "WmfDetail.h"
#include "WmfHeaderInfo.h"
#include "WmfInterfaces.h"
#include "WmfProfile.h"

// The asynchronous reader: the file is parsed when it is opened, the samples are delivered
// by a thread of the reader's own, one at a time, in file order (which is presentation order
// within each stream), each only after the previous callback has returned.
namespace clipwerk::wmf {

namespace {

constexpr WORD kMaxStreamNumber = 127;

class CWMReader final : public IWMReader,
                        public IWMReaderAdvanced,
                        public CWMHeaderInfoBase,
                        public CWMProfileBase {
public:
    CWMReader() : CWMHeaderInfoBase(Mode::kReadOnly) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.Add(); }
    ULONG Release() override
    {
        const ULONG left = m_refs.Drop();
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IWMReader
    HRESULT Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void* pvContext) override;
    HRESULT Close() override;
    HRESULT GetOutputCount(DWORD* pcOutputs) override;
    HRESULT Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void* pvContext) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Resume() override;

    // IWMReaderAdvanced
    HRESULT SetUserProvidedClock(BOOL fUserClock) override;
    HRESULT GetUserProvidedClock(BOOL* pfUserClock) override;
    HRESULT DeliverTime(QWORD cnsTime) override;
    HRESULT SetManualStreamSelection(BOOL fSelection) override;
    HRESULT GetManualStreamSelection(BOOL* pfSelection) override;
    HRESULT SetStreamsSelected(WORD cStreamCount, const WORD* pwStreamNumbers,
                               const WMT_STREAM_SELECTION* pSelections) override;
    HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) override;
    HRESULT SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples) override;
    HRESULT GetReceiveStreamSamples(WORD wStreamNum, BOOL* pfReceiveStreamSamples) override;
    HRESULT GetMaxStreamSampleSize(WORD wStream, DWORD* pcbMax) override;

private:
    ~CWMReader() override;

    // What the worker carries from one step of its delivery to the next.
    struct CDelivery {
        IWMReaderCallback* callback = nullptr;
        IWMReaderCallbackAdvanced* advanced = nullptr;
        void* context = nullptr;
        asf::CAsfSample pending;
        bool havePending = false;
        QWORD pendingTime = 0;
    };
    void Run();
    bool AnswerRequest(std::unique_lock<std::mutex>& lock, CDelivery& d);
    bool FetchSample(std::unique_lock<std::mutex>& lock, CDelivery& d);
    bool AwaitGrant(std::unique_lock<std::mutex>& lock, CDelivery& d);
    void DeliverPending(std::unique_lock<std::mutex>& lock, CDelivery& d);
    void StopWorker();
    bool HasStream(WORD number) const { return number <= kMaxStreamNumber && m_present[number]; }

    detail::CRefCount m_refs;

    // Everything below is guarded by m_mutex; the demuxer and the pending sample belong to
    // the worker thread while it runs.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_worker;
    bool m_open = false;
    bool m_quit = false;
    bool m_openedPending = false;
    bool m_startPending = false;
    bool m_stopPending = false;
    bool m_running = false;
    bool m_paused = false;
    QWORD m_startTime = 0;
    QWORD m_endTime = 0;   // 0: to the end
    void* m_context = nullptr;
    void* m_startContext = nullptr;
    bool m_userClock = false;
    bool m_haveGrant = false;
    QWORD m_granted = 0;
    bool m_reported = false;   // OnTime sent for the current grant
    bool m_manualSelection = false;
    bool m_present[kMaxStreamNumber + 1] = {};
    bool m_receive[kMaxStreamNumber + 1] = {};
    WMT_STREAM_SELECTION m_selection[kMaxStreamNumber + 1] = {};
    DWORD m_maxSampleSize = 0;
    ComPtr<IWMReaderCallback> m_callback;
    ComPtr<IWMReaderCallbackAdvanced> m_advanced;
    std::unique_ptr<asf::CAsfDemuxer> m_demuxer;
};

CWMReader::~CWMReader()
{
    StopWorker();
    if (m_worker.joinable()) {
        m_worker.detach();   // the last reference went inside a callback of this very worker
    }
}

HRESULT CWMReader::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) {
        return E_INVALIDARG;
    }
    if (riid == IID_IUnknown || riid == IID_IWMReader) {
        *ppv = static_cast<IWMReader*>(this);
    } else if (riid == IID_IWMReaderAdvanced) {
        *ppv = static_cast<IWMReaderAdvanced*>(this);
    } else if (riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo2 || riid == IID_IWMHeaderInfo3) {
        *ppv = static_cast<IWMHeaderInfo3*>(this);
    } else if (riid == IID_IWMProfile) {
        *ppv = static_cast<IWMProfile*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CWMReader::Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void* pvContext)
{
    if (pwszURL == nullptr || pCallback == nullptr) {
        return E_INVALIDARG;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_open) {
            return NS_E_INVALID_REQUEST;
        }
    }
    StopWorker();   // a worker left by a Close from inside a callback
    if (m_worker.joinable()) {
        return NS_E_INVALID_REQUEST;   // still inside that callback: it has to return first
    }

    auto source = std::make_unique<asf::CAsfFileSource>();
    const int err = source->Open(pwszURL);
    if (err != 0) {
        return err == ENOENT ? NS_E_FILE_NOT_FOUND : HresultFromErrno(err);
    }
    auto demuxer = std::make_unique<asf::CAsfDemuxer>();
    HRESULT hr = demuxer->Open(std::move(source));
    if (FAILED(hr)) {
        return hr;
    }
    const asf::CAsfHeader& header = demuxer->Header();
    if (header.isProtected) {
        return NS_E_DRM_LICENSE_NOTACQUIRED;
    }
    SetHeaderData(header.info);
    SetProfileData(header.profile);

    ComPtr<IWMReaderCallbackAdvanced> advanced;
    if (FAILED(pCallback->QueryInterface(IID_IWMReaderCallbackAdvanced, reinterpret_cast<void**>(advanced.Put())))) {
        advanced.Reset();
    }

    std::lock_guard lock(m_mutex);
    m_demuxer = std::move(demuxer);
    m_callback = ComPtr<IWMReaderCallback>::Share(pCallback);
    m_advanced = std::move(advanced);
    m_context = pvContext;
    m_maxSampleSize = 0;
    std::fill(std::begin(m_present), std::end(m_present), false);
    std::fill(std::begin(m_receive), std::end(m_receive), false);
    std::fill(std::begin(m_selection), std::end(m_selection), WMT_ON);
    for (const CWMStreamData& s : m_demuxer->Header().profile.streams) {
        m_present[s.number] = true;
        m_maxSampleSize = std::max(m_maxSampleSize, s.maxObjectSize);
    }
    if (m_maxSampleSize == 0) {
        m_maxSampleSize = m_demuxer->Header().file.maxPacketSize;
    }
    m_open = true;
    m_quit = false;
    m_running = false;
    m_paused = false;
    m_startPending = false;
    m_stopPending = false;
    m_haveGrant = false;
    m_reported = false;
    m_openedPending = true;   // answered by the worker, after Open has returned
    m_worker = std::thread([this] { Run(); });
    return S_OK;
}

HRESULT CWMReader::Close()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return S_OK;
        }
        m_open = false;
    }
    StopWorker();
    return S_OK;
}

// Ends the worker and waits for it, unless called on the worker itself (Close from inside
// a callback): then the worker ends as soon as that callback returns.
void CWMReader::StopWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_running = false;
    }
    m_wake.notify_all();
    if (!m_worker.joinable()) {
        return;
    }
    if (m_worker.get_id() == std::this_thread::get_id()) {
        return;
    }
    m_worker.join();
    std::lock_guard lock(m_mutex);
    m_callback.Reset();
    m_advanced.Reset();
    m_demuxer.reset();
}

HRESULT CWMReader::GetOutputCount(DWORD* pcOutputs)
{
    if (pcOutputs == nullptr) {
        return E_POINTER;
    }
    return GetStreamCount(pcOutputs);
}

HRESULT CWMReader::Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void* pvContext)
{
    if (fRate <= 0.0f) {
        return E_INVALIDARG;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return NS_E_INVALID_REQUEST;
        }
        m_startPending = true;
        m_stopPending = false;
        m_startTime = cnsStart;
        m_endTime = cnsDuration == 0 ? 0 : cnsDuration > UINT64_MAX - cnsStart ? UINT64_MAX : cnsStart + cnsDuration;
        m_startContext = pvContext;
        m_running = false;
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CWMReader::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return NS_E_INVALID_REQUEST;
        }
        m_startPending = false;
        m_stopPending = true;
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CWMReader::Pause()
{
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return NS_E_INVALID_REQUEST;
    }
    m_paused = true;
    return S_OK;
}

HRESULT CWMReader::Resume()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return NS_E_INVALID_REQUEST;
        }
        m_paused = false;
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CWMReader::SetUserProvidedClock(BOOL fUserClock)
{
    {
        std::lock_guard lock(m_mutex);
        m_userClock = fUserClock != FALSE;
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CWMReader::GetUserProvidedClock(BOOL* pfUserClock)
{
    if (pfUserClock == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    *pfUserClock = m_userClock ? TRUE : FALSE;
    return S_OK;
}

HRESULT CWMReader::DeliverTime(QWORD cnsTime)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_userClock) {
            return NS_E_INVALID_REQUEST;
        }
        if (!m_haveGrant || cnsTime != m_granted) {
            m_reported = false;
        }
        m_haveGrant = true;
        m_granted = cnsTime;
    }
    m_wake.notify_all();
    return S_OK;
}

HRESULT CWMReader::SetManualStreamSelection(BOOL fSelection)
{
    std::lock_guard lock(m_mutex);
    m_manualSelection = fSelection != FALSE;
    return S_OK;
}

HRESULT CWMReader::GetManualStreamSelection(BOOL* pfSelection)
{
    if (pfSelection == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    *pfSelection = m_manualSelection ? TRUE : FALSE;
    return S_OK;
}

HRESULT CWMReader::SetStreamsSelected(WORD cStreamCount, const WORD* pwStreamNumbers,
                                      const WMT_STREAM_SELECTION* pSelections)
{
    if (cStreamCount > 0 && (pwStreamNumbers == nullptr || pSelections == nullptr)) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return NS_E_INVALID_REQUEST;
    }
    for (WORD i = 0; i < cStreamCount; ++i) {
        if (!HasStream(pwStreamNumbers[i]) || pSelections[i] > WMT_ON) {
            return E_INVALIDARG;
        }
    }
    for (WORD i = 0; i < cStreamCount; ++i) {
        m_selection[pwStreamNumbers[i]] = pSelections[i];
    }
    return S_OK;
}

HRESULT CWMReader::GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection)
{
    if (pSelection == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    if (!HasStream(wStreamNum)) {
        return E_INVALIDARG;
    }
    *pSelection = m_selection[wStreamNum];
    return S_OK;
}

HRESULT CWMReader::SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples)
{
    std::lock_guard lock(m_mutex);
    if (!HasStream(wStreamNum)) {
        return E_INVALIDARG;
    }
    m_receive[wStreamNum] = fReceiveStreamSamples != FALSE;
    return S_OK;
}

HRESULT CWMReader::GetReceiveStreamSamples(WORD wStreamNum, BOOL* pfReceiveStreamSamples)
{
    if (pfReceiveStreamSamples == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    if (!HasStream(wStreamNum)) {
        return E_INVALIDARG;
    }
    *pfReceiveStreamSamples = m_receive[wStreamNum] ? TRUE : FALSE;
    return S_OK;
}

HRESULT CWMReader::GetMaxStreamSampleSize(WORD wStream, DWORD* pcbMax)
{
    if (pcbMax == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    if (!HasStream(wStream)) {
        return E_INVALIDARG;
    }
    *pcbMax = m_maxSampleSize;
    return S_OK;
}

// The worker: answers the opening, starts and stops, and delivers samples up to the granted
// clock. Callbacks are made without holding the lock, so they may call back into the reader.
void CWMReader::Run()
{
    std::unique_lock lock(m_mutex);
    CDelivery d;
    d.callback = m_callback.Get();
    d.advanced = m_advanced.Get();
    d.context = m_context;
    while (!m_quit) {
        if (AnswerRequest(lock, d)) {
            continue;
        }
        if (!m_running || m_paused) {
            m_wake.wait(lock);
            continue;
        }
        if (!d.havePending && !FetchSample(lock, d)) {
            continue;
        }
        if (AwaitGrant(lock, d)) {
            continue;
        }
        DeliverPending(lock, d);
    }
}

// The opening, a stop or a start asked for: answered, true. Nothing asked: false.
bool CWMReader::AnswerRequest(std::unique_lock<std::mutex>& lock, CDelivery& d)
{
    if (m_openedPending) {
        m_openedPending = false;
        lock.unlock();
        d.callback->OnStatus(WMT_OPENED, S_OK, WMT_TYPE_DWORD, nullptr, d.context);
        lock.lock();
        return true;
    }
    if (m_stopPending) {
        m_stopPending = false;
        m_running = false;
        d.havePending = false;
        lock.unlock();
        d.callback->OnStatus(WMT_STOPPED, S_OK, WMT_TYPE_DWORD, nullptr, d.context);
        lock.lock();
        return true;
    }
    if (!m_startPending) {
        return false;
    }
    m_startPending = false;
    m_running = true;
    m_paused = false;
    m_haveGrant = false;
    m_reported = false;
    d.context = m_startContext;
    d.havePending = false;
    const QWORD start = m_startTime;
    lock.unlock();
    // Delivery begins early enough that every sample from the start time on comes as a read
    // from the beginning gives it; what precedes is for the caller to skip.
    if (start == 0) {
        m_demuxer->Rewind();
    } else {
        m_demuxer->StartNear(start);
    }
    d.callback->OnStatus(WMT_STARTED, S_OK, WMT_TYPE_DWORD, nullptr, d.context);
    lock.lock();
    return true;
}

// The next sample of the file as the pending one: true. The end of the file, the end of the
// delivery's span, a failure (each reported) or a request that came meanwhile: false.
bool CWMReader::FetchSample(std::unique_lock<std::mutex>& lock, CDelivery& d)
{
    lock.unlock();
    const HRESULT hr = m_demuxer->NextSample(d.pending);
    lock.lock();
    if (m_quit || m_stopPending || m_startPending) {
        return false;
    }
    d.pendingTime = m_demuxer->Header().SampleTimeHns(d.pending.presentationTime);
    if (FAILED(hr)) {
        // The file said the data is there and it could not be read: a failure, not the end
        // of the file.
        m_running = false;
        lock.unlock();
        d.callback->OnStatus(WMT_ERROR, hr, WMT_TYPE_DWORD, nullptr, d.context);
        lock.lock();
        return false;
    }
    if (hr != S_OK || (m_endTime != 0 && d.pendingTime > m_endTime)) {
        m_running = false;
        lock.unlock();
        d.callback->OnStatus(WMT_EOF, S_OK, WMT_TYPE_DWORD, nullptr, d.context);
        lock.lock();
        return false;
    }
    d.havePending = true;
    return true;
}

// The program's clock: nothing later than the granted time; once everything up to it has
// gone, the grant is reported back and the next one awaited. True while the pending sample
// has to wait.
bool CWMReader::AwaitGrant(std::unique_lock<std::mutex>& lock, CDelivery& d)
{
    if (!m_userClock || d.advanced == nullptr || (m_haveGrant && d.pendingTime <= m_granted)) {
        return false;
    }
    if (m_haveGrant && !m_reported) {
        m_reported = true;
        const QWORD granted = m_granted;
        lock.unlock();
        d.advanced->OnTime(granted, d.context);
        lock.lock();
    } else {
        m_wake.wait(lock);
    }
    return true;
}

// The pending sample to the program, if its stream is wanted.
void CWMReader::DeliverPending(std::unique_lock<std::mutex>& lock, CDelivery& d)
{
    d.havePending = false;
    asf::CAsfSample& pending = d.pending;
    const WORD stream = pending.stream;
    if (d.advanced == nullptr || !m_receive[stream] || m_selection[stream] == WMT_OFF ||
        (m_selection[stream] == WMT_CLEANPOINT_ONLY && !pending.keyFrame)) {
        return;   // nothing is decoded here, so only compressed delivery exists
    }
    DWORD flags = 0;
    if (pending.keyFrame) {
        flags |= WM_SF_CLEANPOINT;
    }
    if (pending.discontinuity) {
        flags |= WM_SF_DISCONTINUITY | WM_SF_DATALOSS;
    }
    lock.unlock();
    // The sample's bytes move into the buffer; the next NextSample refills pending anyway.
    CWMSampleBuffer* buffer = CWMSampleBuffer::CreateFrom(std::move(pending.data));
    pending.data.clear();
    if (buffer != nullptr) {
        d.advanced->OnStreamSample(stream, d.pendingTime, pending.duration, flags, buffer, d.context);
        // Unless the program kept the sample, its memory serves the next ones.
        std::vector<uint8_t> bytes;
        if (buffer->TakeBytesIfUnshared(bytes)) {
            m_demuxer->RecycleBuffer(std::move(bytes));
        }
        buffer->Release();
    } else {
        d.callback->OnStatus(WMT_ERROR, E_OUTOFMEMORY, WMT_TYPE_DWORD, nullptr, d.context);
    }
    lock.lock();
}

} // namespace

HRESULT WMCreateReader(IUnknown* pUnkCert, DWORD, IWMReader** ppReader)
{
    if (ppReader == nullptr) {
        return E_POINTER;
    }
    *ppReader = nullptr;
    if (pUnkCert != nullptr) {
        return E_INVALIDARG;   // no rights to protected content can be granted
    }
    auto* reader = new (std::nothrow) CWMReader();
    if (reader == nullptr) {
        return E_OUTOFMEMORY;
    }
    *ppReader = reader;
    return S_OK;
}

} // namespace clipwerk::wmf
