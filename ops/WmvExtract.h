#pragma once

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "core/OpeHost.h"
#include "OpsCommon.h"
#include "WmvCutPlan.h"
#include "WmvWorker.h"

#include <atomic>
#include <cstdint>
#include <string>

// Windows Media section extraction: the samples of a time range into a new file with the
// source's profile and header. The whole run, StartRun included, happens on a worker
// thread; the operation waits for it when it is destroyed.
//
// The cut is planned first (PlanWmvCut): it starts at the key frame at or before the asked
// start and keeps every sample of every stream that starts before the asked end; a range
// without samples fails with kSectionHoldsNoData before anything is written.
//
// Start returns 0 once the worker runs, or 8302, unshown, when the output names the input.
// Wait joins the worker and returns the run's code (0 also after a stop).
namespace clipwerk::ops {

// Where an extraction of [fromMs, toMs) lands (toMs < 0, or at or past the end the header
// states: to the last sample; toMs == fromMs: the instant). 0, 8201, or kSectionHoldsNoData.
int PlanWmvCut(const std::wstring& input, int64_t fromMs, int64_t toMs /* <0 = end */, CCutPlan& plan);
// The same plans from one opening of the input: a planner that keeps it open. 0 or 8201.
int OpenWmvPlanner(const std::wstring& input, CPlanFunction& planner);

class CWmvExtractOpe {
public:
    explicit CWmvExtractOpe(COpeHost& host) : m_host(host) {}
    ~CWmvExtractOpe();

    // The start fields stay 0; the end fields become the source's duration. 8201 when the
    // source cannot be opened (nothing is shown).
    int ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end);

    int Start(const std::wstring& input, const std::wstring& output, const CFieldTime& start, const CFieldTime& end);
    int Wait();
    int Run(const std::wstring& input, const std::wstring& output, const CFieldTime& start, const CFieldTime& end);
    // Without an end: from start to the source's last sample, however long the header says
    // the source is.
    int StartToEnd(const std::wstring& input, const std::wstring& output, const CFieldTime& start);
    int RunToEnd(const std::wstring& input, const std::wstring& output, const CFieldTime& start);
    // The range in milliseconds; toMs < 0: to the end.
    int StartCut(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs);
    // A cut planned beforehand (PlanWmvSection on the same input): the run keeps what it says.
    int Start(const std::wstring& input, const std::wstring& output, const CWmvCut& cut);
    int Run(const std::wstring& input, const std::wstring& output, const CWmvCut& cut);

private:
    int StartRange(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs,
                   const CWmvCut* cut);
    void ExtractThreadProc();
    int RunExtraction();
    static wmf::HRESULT ExtractSampleProc(wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                                          wmf::INSSBuffer* sample, void* context, void* user);

    COpeHost& m_host;
    wmv::CDecCompWMV m_reader;
    wmv::CEncCompWMV m_writer;
    int64_t m_fromMs = 0;
    int64_t m_toMs = -1;        // -1: to the end
    bool m_planned = false;     // m_cut given by the caller
    CWmvCut m_cut;
    std::wstring m_input;
    std::wstring m_output;
    CWmvWorker m_worker;
    std::atomic<int> m_result{0};
};

} // namespace clipwerk::ops
