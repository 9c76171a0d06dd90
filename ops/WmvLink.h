#pragma once

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "core/OpeHost.h"
#include "OpsCommon.h"
#include "WmvSeams.h"
#include "WmvWorker.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Windows Media connection: the files of a list into one output with the first file's
// profile and header. Each later file starts where the samples written before it end (the
// later-ending stream), never by what a header states and never before the last sample. The whole run, StartRun included, happens on a worker thread; the
// operation waits for it when it is destroyed.
//
// Start returns 0 once the worker runs (an empty list starts nothing), or 8302, unshown,
// when the output names an input. A later file whose streams differ from the first one's
// in number, kind or what their decoder needs (codec, picture size, sound format) ends the
// run with kJoinMismatch before anything is written, shown with that file's path and the
// difference. Wait joins the worker and returns the run's code (0 also after a stop).
namespace clipwerk::ops {

class CWmvLinkerOpe {
public:
    explicit CWmvLinkerOpe(COpeHost& host) : m_host(host) {}
    ~CWmvLinkerOpe();

    int Start(const std::vector<std::wstring>& inputs, const std::wstring& output);
    int Wait();
    int Run(const std::vector<std::wstring>& inputs, const std::wstring& output);

private:
    void LinkThreadProc();
    int RunLinking();
    int PlacePart(size_t index);
    // 0, 8201 (a later file cannot be opened) or kJoinMismatch; the file (and the difference) in m_detail.
    int CheckLayouts();
    int CopyLaterCommands();
    int WidenBufferWindows(wmf::IWMProfile* profile) const;
    static wmf::HRESULT LinkSampleProc(wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                                       wmf::INSSBuffer* sample, void* context, void* user);

    COpeHost& m_host;
    wmv::CDecCompWMV m_reader;
    wmv::CEncCompWMV m_writer;
    std::atomic<int> m_currentIndex{0};
    std::vector<std::wstring> m_inputs;
    std::wstring m_output;
    std::wstring m_detail;   // shown with the run's error: the file it is about
    CWmvSeams m_seams;   // where the current file goes
    // Each file's size when the run checked it: one that is shorter at its turn was cut
    // during the run and fails it.
    std::vector<int64_t> m_sizes;
    bool m_laterCommands = false;   // a later file has script commands or markers
    std::map<wmf::WORD, wmf::DWORD> m_windows;   // the largest buffer window of each stream in the later files, ms
    CWmvWorker m_worker;
    std::atomic<int> m_result{0};
};

} // namespace clipwerk::ops
