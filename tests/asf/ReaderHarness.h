#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Md5.h" // tests/support
#include "wmf/WmfInterfaces.h"

// A reader callback that behaves like the program's copy engine: it drives the reader's
// clock one second at a time and records every status and sample.
namespace asftest {

using namespace clipwerk::wmf;

struct CRecordedSample {
    WORD stream = 0;
    QWORD time = 0;
    QWORD duration = 0;
    DWORD flags = 0;
    size_t size = 0;
    std::string md5;
};

class CTestCallback final : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
public:
    IWMReaderAdvanced* clockOf = nullptr;   // granted one step at WMT_STARTED and at each OnTime
    QWORD step = 10000000;
    std::function<HRESULT(const CRecordedSample&)> onSample;   // optional, runs inside the callback
    bool hashSamples = true;   // off: only sizes are recorded (benchmarks)
    bool keepBuffers = false;  // on: every delivered buffer is held on to (keptBuffers)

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
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }   // lives on the test's stack
    // 1 once the reader holds no reference any more: it can call nothing after that.
    ULONG References() const { return m_refs.load(); }

    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override
    {
        if (status == WMT_STARTED && clockOf != nullptr) {
            {
                std::lock_guard lock(m_mutex);
                m_clock = step;
            }
            clockOf->DeliverTime(step);
        }
        Note([&] {
            statuses.push_back(status);
            results.push_back(hr);
        });
        return S_OK;
    }
    HRESULT OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override
    {
        Note([&] { ++uncompressed; });
        return S_OK;
    }
    HRESULT OnStreamSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* buffer,
                           void*) override
    {
        callbackRunning.fetch_add(1);
        CRecordedSample s;
        s.stream = stream;
        s.time = time;
        s.duration = duration;
        s.flags = flags;
        BYTE* data = nullptr;
        DWORD length = 0;
        buffer->GetBufferAndLength(&data, &length);
        s.size = length;
        if (hashSamples) {
            s.md5 = testsupport::Md5Hex(data, length);
        }
        if (onSample) {
            onSample(s);
        }
        Note([&] {
            if (clockOf != nullptr && time > m_clock) {
                ++clockViolations;
            }
            samples.push_back(s);
            if (keepBuffers) {
                keptBuffers.push_back(ComPtr<INSSBuffer>::Share(buffer));
            }
        });
        callbackRunning.fetch_sub(1);
        return S_OK;
    }
    HRESULT OnTime(QWORD, void*) override
    {
        QWORD next = 0;
        {
            std::lock_guard lock(m_mutex);
            ++timeCalls;
            m_clock += step;
            next = m_clock;
        }
        if (clockOf != nullptr) {
            clockOf->DeliverTime(next);
        }
        return S_OK;
    }
    HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return S_OK; }
    HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
    HRESULT AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
    HRESULT AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

    // Waits (at most a few seconds) until the status has arrived count times.
    bool WaitFor(WMT_STATUS status, size_t count = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            size_t n = 0;
            for (WMT_STATUS s : statuses) {
                n += s == status ? 1 : 0;
            }
            return n >= count;
        });
    }
    // Waits (at most a few seconds) for the end of the delivery: WMT_EOF or WMT_ERROR.
    bool WaitForEnd()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (WMT_STATUS s : statuses) {
                if (s == WMT_EOF || s == WMT_ERROR) {
                    return true;
                }
            }
            return false;
        });
    }
    size_t SampleCount()
    {
        std::lock_guard lock(m_mutex);
        return samples.size();
    }

    // Written by the reader's thread; read by the test after WaitFor or Close.
    std::vector<WMT_STATUS> statuses;
    std::vector<HRESULT> results;
    std::vector<CRecordedSample> samples;
    std::vector<ComPtr<INSSBuffer>> keptBuffers;
    int uncompressed = 0;
    int timeCalls = 0;
    int clockViolations = 0;
    std::atomic<int> callbackRunning{0};

private:
    template <class F>
    void Note(F f)
    {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QWORD m_clock = 0;
};

// Opens path, enables compressed delivery of every stream, drives the clock and waits for
// the end. Returns the first failure (opening, starting or a missing status).
HRESULT ReadWholeFile(const std::wstring& path, CTestCallback& callback, IWMReader** keepReader = nullptr);

} // namespace asftest
