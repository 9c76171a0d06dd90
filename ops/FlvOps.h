#pragma once

#include "core/OpeHost.h"
#include "flv/include/Tagloom.h"
#include "ops/CutPlan.h"
#include "ops/OpsCommon.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The three FLV operations: separation into AVI video or MP3 sound, connection, and section
// extraction, each one short sequence of CFlvFile calls on the calling thread.
//
// Every run follows the host's life cycle: StartRun, the work, ShowError on failure,
// FinishRun, and returns the result code (0 also after a stop). A run whose output names one
// of its inputs is refused before StartRun — nothing is deleted or written — and returns the
// code of a failed output creation without showing it; the caller reports it.
namespace clipwerk::ops {

// Progress of the library's save loops, and the stop request back to them.
class CFlvOpeBase : public CFlvProcess {
public:
    explicit CFlvOpeBase(COpeHost& host) : m_host(host) {}
    bool OnProgress(int index, int count) override;

protected:
    COpeHost& m_host;
};

class CFlvCutterOpe : public CFlvOpeBase {
public:
    using CFlvOpeBase::CFlvOpeBase;

    // The output path a run actually writes: the extension is forced to ".avi" (video) or,
    // for the sound, to the one that fits the input's sound: ".aac" for AAC, ".wav" for
    // linear PCM and G.711, ".mp3" for MP3 and anything else (which the run then refuses).
    static std::wstring OutputFor(const std::wstring& output, bool video, const std::wstring& input);
    // The sound file extension for the first audio tag of an FLV file.
    static std::wstring SoundExtension(const std::wstring& input);

    // Writes the video as AVI (video true) or the sound as MP3, ADTS or WAV. An output whose
    // extension is not the one OutputFor gives is refused (9027): never written under a
    // name that says another format.
    int Run(const std::wstring& input, const std::wstring& output, bool video);
};

class CFlvLinkerOpe : public CFlvOpeBase {
public:
    using CFlvOpeBase::CFlvOpeBase;

    // Joins the files in order, with the format check on. Fewer than two files: nothing
    // happens at all (no run begins) and the result is 0.
    int Run(const std::vector<std::wstring>& inputs, const std::wstring& output);
};

class CFlvExtractOpe : public CFlvOpeBase {
public:
    using CFlvOpeBase::CFlvOpeBase;

    // The section from startMs to endMs (milliseconds, as the time fields give them; endMs
    // < 0: to the end of the file). A section that holds no tag is refused with
    // kSectionHoldsNoData before anything is written.
    int Run(const std::wstring& input, const std::wstring& output, int64_t startMs, int64_t endMs);
    // Several sections of the input (each cut as Run cuts it), joined in the given order into
    // one output in one save, with times running on across every seam as in a join.
    int RunSections(const std::wstring& input, const std::wstring& output,
                    const std::vector<std::pair<int64_t, int64_t>>& sections);
    // The span of an input for the time fields: from its first tag to the end of its last.
    // 0, or the library's code for a file it cannot read.
    static int ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end);
    // Told the run's plan once the input is read, before anything is written.
    void SetPlanReport(std::function<void(const CCutPlan&)> report) { m_report = std::move(report); }

private:
    std::function<void(const CCutPlan&)> m_report;
};

// Where an extraction of input from fromMs to toMs (< 0: the end of the file) lands, by the
// rule the run follows: 0, the library's code for an input it cannot read, or
// kSectionHoldsNoData.
int PlanFlvCut(const std::wstring& input, int64_t fromMs, int64_t toMs /* <0 = end */, CCutPlan& plan);
// The same plans from one opening of the input: a planner that keeps it open. 0 or the
// library's code.
int OpenFlvPlanner(const std::wstring& input, CPlanFunction& planner);

} // namespace clipwerk::ops
