#pragma once

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "core/OpeHost.h"
#include "SectionFormats.h"
#include "WmvCutPlan.h"
#include "WmvSeams.h"
#include "WmvWorker.h"

#include <atomic>
#include <string>
#include <vector>

// Windows Media sections of one file joined into one output in one pass: each section cut
// by the extraction's own rule (PlanWmvSection: from the key frame at or before its start,
// every sample of every stream starting before its end), each placed where the samples of
// the sections before it end, as a join of files places its files (CWmvSeams). One reader
// goes through the sections in order and feeds one writer. The output has the file's
// profile and header; the script commands and markers inside the sections move with them.
// The whole run, StartRun included, happens on a worker thread.
//
// A failed or stopped run leaves no output: the output name keeps what it had.
//
// Start returns 0 once the worker runs, 8302, unshown, when the output names the input, or
// kSectionHoldsNoData for no section. Wait joins the worker and returns the run's code (0
// also after a stop).
namespace clipwerk::ops {

class CWmvSectionsOpe {
public:
    explicit CWmvSectionsOpe(COpeHost& host) : m_host(host) {}
    ~CWmvSectionsOpe();

    // sections: fromMs..toMs (toMs < 0: to the end), in order, not overlapping, no two
    // whose cuts share samples.
    int Start(const std::wstring& input, const std::wstring& output, const CSectionRanges& sections);
    int Wait();
    int Run(const std::wstring& input, const std::wstring& output, const CSectionRanges& sections);

private:
    void SectionsThreadProc();
    int PlanSections();
    int RunSections();
    int OpenSection(size_t index);
    int CopyLaterScripts();
    static wmf::HRESULT SectionSampleProc(wmf::WORD stream, wmf::QWORD time, wmf::QWORD duration, wmf::DWORD flags,
                                          wmf::INSSBuffer* sample, void* context, void* user);

    COpeHost& m_host;
    wmv::CDecCompWMV m_reader;
    wmv::CEncCompWMV m_writer;
    std::wstring m_input;
    std::wstring m_output;
    CSectionRanges m_ranges;
    std::vector<CWmvCut> m_cuts;
    CWmvSeams m_seams;
    // For the progress: the length of the sections already written, and of all of them.
    wmf::QWORD m_done = 0;
    wmf::QWORD m_total = 0;
    CWmvWorker m_worker;
    std::atomic<int> m_result{0};
};

} // namespace clipwerk::ops
