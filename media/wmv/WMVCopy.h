#pragma once

#include "AutoResetEvent.h"
#include "WMVSection.h"
#include "wmf/WmfInterfaces.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace clipwerk::wmv {

using namespace clipwerk::wmf;

// Receives every compressed sample of the range. Returns 0 to go on, a negative status to
// fail the run, a positive one to end it without failure (a stop request).
using SampleCallback = HRESULT (*)(WORD streamNumber, QWORD sampleTime, QWORD sampleDuration, DWORD flags,
                                   INSSBuffer* sample, void* readerContext, void* userData);

// Where the engine's diagnostic lines go; standard output unless replaced (a program that
// prints its own output there can silence them).
void SetDiagnosticSink(void (*sink)(const char* line));

// Reads one Windows Media file through the asynchronous reader in compressed-sample mode,
// driving the reader's clock itself so the file is read as fast as it can be delivered.
class CWMVCopy : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
public:
    CWMVCopy();
    virtual ~CWMVCopy();
    CWMVCopy(const CWMVCopy&) = delete;
    CWMVCopy& operator=(const CWMVCopy&) = delete;

    // An end of 0 (or the largest time) is no end. The samples of [start, end) are passed on;
    // the delivery ends once every stream has passed the end (CWmvSection).
    HRESULT Init(const std::wstring& path, QWORD rangeStart, QWORD rangeEnd);
    // After Init: a section worked out beforehand (an extraction's cut), in place of the range.
    void SetSection(const CWmvSection& section);
    QWORD GetDuration() const { return m_duration; }
    // Where Process starts the reader (100-ns units): the range start less the largest
    // buffer window of the source's streams, so that the reader's start, which goes back a
    // further preroll by send time, misses no sample of the range.
    QWORD GetReadStart() const;
    IWMProfile* GetProfile();
    HRESULT CopyHeader(IWMHeaderInfo* writerHeader);
    HRESULT CopyStreamAttributes(IWMHeaderInfo* writerHeader, WORD streamNumber);
    HRESULT CopyCodecInfoOfType(IWMHeaderInfo* writerHeader, GUID majorType);
    // The script commands of the section (all of a whole file), moved with its samples.
    HRESULT CopyScripts(IWMHeaderInfo* writerHeader);
    HRESULT Process();
    void Close();

    // IUnknown (first interface; the second forwards here).
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IWMStatusCallback / IWMReaderCallback
    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;
    HRESULT OnSample(DWORD outputNum, QWORD sampleTime, QWORD sampleDuration, DWORD flags, INSSBuffer* sample,
                     void* context) override;
    // IWMReaderCallbackAdvanced
    HRESULT OnStreamSample(WORD streamNum, QWORD sampleTime, QWORD sampleDuration, DWORD flags, INSSBuffer* sample,
                           void* context) override;
    HRESULT OnTime(QWORD currentTime, void* context) override;
    HRESULT OnStreamSelection(WORD streamCount, WORD* streamNumbers, WMT_STREAM_SELECTION* selections,
                              void* context) override;
    HRESULT OnOutputPropsChanged(DWORD outputNum, WM_MEDIA_TYPE* mediaType, void* context) override;
    HRESULT AllocateForStream(WORD streamNum, DWORD size, INSSBuffer** buffer, void* context) override;
    HRESULT AllocateForOutput(DWORD outputNum, DWORD size, INSSBuffer** buffer, void* context) override;

    // Filled by Init, in profile order; used by the operations directly.
    DWORD m_streamCount = 0;
    std::vector<GUID> m_streamTypes;
    std::vector<WORD> m_streamNumbers;
    IWMProfile* m_profile = nullptr;

    // Set by the owner before Process.
    SampleCallback m_sampleCallback = nullptr;
    void* m_callbackUserData = nullptr;

private:
    HRESULT CreateReader(const std::wstring& path);
    HRESULT WaitForStatus();
    HRESULT GetProfileInfo();
    HRESULT CopyAllAttributes(IWMHeaderInfo* writerHeader);
    HRESULT CopyCodecInfo(IWMHeaderInfo* writerHeader, const GUID* onlyType);
    void RecordFailure(HRESULT hr);

    IWMReader* m_reader = nullptr;
    IWMReaderAdvanced* m_readerAdvanced = nullptr;
    IWMHeaderInfo* m_readerHeader = nullptr;
    std::unique_ptr<CAutoResetEvent> m_event;
    std::atomic<HRESULT> m_status{S_OK};
    std::atomic<QWORD> m_clock{0};
    std::atomic<bool> m_endOfFile{false};
    // Set before the waiting step is woken for good (the first sample after the range, a
    // callback result that ends the run, a failure): from then on no sample is passed on,
    // although the reader goes on delivering until it is closed.
    std::atomic<bool> m_deliveryEnded{false};
    std::atomic<LONG> m_refCount{1};
    CWmvSection m_section;   // used only by the delivery thread while Process runs
    QWORD m_duration = 0;
    QWORD m_largestBufferWindow = 0; // 100-ns units, as the source states it
};

} // namespace clipwerk::wmv
