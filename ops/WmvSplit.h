#pragma once

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "core/OpeHost.h"
#include "WmvMerge.h"
#include "WmvWorker.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// Windows Media separation (one stream of a file into a new file, renumbered 1) and union
// (the video of one file and the sound of another). The preparation runs on the calling
// thread; the copy on worker threads, which report to the host themselves and end the run
// with FinishRun. The operation waits for its workers when it is destroyed. The union
// writes the two chosen streams merged by time, the video first at equal times, so that
// its output depends only on its inputs.
//
// Start returns 0 once the workers run, or the preparation's code (already shown). A run
// whose output names an input is refused before StartRun with 8302, unshown. Wait joins
// the workers and returns the run's code (0 also after a stop).
namespace clipwerk::ops {

class CWmvCutterOpe {
public:
    explicit CWmvCutterOpe(COpeHost& host) : m_host(host) {}
    ~CWmvCutterOpe();

    // The path a run writes: the extension becomes ".wmv" (video) or ".wma" (sound).
    static std::wstring OutputFor(const std::wstring& output, bool video);

    int Start(const std::wstring& input, const std::wstring& output, bool video);
    int Wait();
    int Run(const std::wstring& input, const std::wstring& output, bool video);

private:
    int PrepareCut(const std::wstring& input, const std::wstring& output, bool video);
    void CutThreadProc();
    static wmf::HRESULT CutSampleProc(wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                                      wmf::INSSBuffer* sample, void* context, void* user);

    COpeHost& m_host;
    int m_keptStream = -1;   // number in the source of the stream copied
    wmv::CDecCompWMV m_reader;
    wmv::CEncCompWMV m_writer;
    std::wstring m_output;
    CWmvWorker m_worker;
    std::atomic<int> m_result{0};
};

class CWmvCreatorOpe {
public:
    explicit CWmvCreatorOpe(COpeHost& host) : m_host(host) {}
    ~CWmvCreatorOpe();

    int Start(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output);
    int Wait();
    int Run(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output);

private:
    int PrepareCombine(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output);
    void SourceThreadProc(bool video);
    wmf::HRESULT OnSample(bool video, wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                          wmf::INSSBuffer* sample);
    static wmf::HRESULT VideoSampleProc(wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                                        wmf::INSSBuffer* sample, void* context, void* user);
    static wmf::HRESULT AudioSampleProc(wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                                        wmf::INSSBuffer* sample, void* context, void* user);

    COpeHost& m_host;
    int64_t m_totalLength = 0;   // the longer source's duration, 100-ns units
    wmv::CDecCompWMV m_videoReader;
    wmv::CDecCompWMV m_audioReader;
    wmv::CEncCompWMV m_writer;
    // Time of the latest sample each source delivered; -1 once that source has finished.
    std::atomic<int64_t> m_videoTime{-1};
    std::atomic<int64_t> m_audioTime{-1};
    int m_videoStream = -1;
    int m_audioStream = -1;
    // The chosen samples of the two sources, merged by time into the writer; a source far
    // ahead of the other waits for room. The queued samples keep their buffers (our reader
    // lets a program keep a sample).
    static constexpr size_t kQueueSamples = 64;
    static constexpr size_t kQueueBytes = 8u << 20;
    CWmvMerge m_merge{kQueueSamples, kQueueBytes};
    std::atomic<int> m_finished{0}; // sources done; the second one completes the run
    std::atomic<bool> m_failed{false};
    std::wstring m_output;
    CWmvWorker m_videoWorker;
    CWmvWorker m_audioWorker;
    std::atomic<int> m_result{0};
};

} // namespace clipwerk::ops
