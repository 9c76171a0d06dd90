#pragma once

#include "CutPlan.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Each format's extraction as the section lists and splits use it: its plan and its run, the
// same pair its extract command and its panel use, and where it is built, the run that writes
// several sections of one input into one output in one pass.
namespace clipwerk {
class COpeHost;
}

namespace clipwerk::ops {

// What a section run takes beyond the range.
struct CSectionRunOptions {
    bool keyStart = false;   // MP4: start on the key frame even where an edit list could start later
};

// Ranges of one input: fromMs..toMs, toMs < 0 meaning to the end.
using CSectionRanges = std::vector<std::pair<int64_t, int64_t>>;

using SectionPlanFn = int (*)(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan);
// A planner of the input that keeps it open, for the many plans of a split.
using SectionOpenFn = int (*)(const std::wstring& input, CPlanFunction& planner);
using SectionRunFn = int (*)(COpeHost& host, const CSectionRunOptions& options, const std::wstring& input,
                             const std::wstring& output, int64_t fromMs, int64_t toMs);
using SectionJoinFn = int (*)(COpeHost& host, const CSectionRunOptions& options, const std::wstring& input,
                              const std::wstring& output, const CSectionRanges& sections);

struct CFormatCut {
    const char* format;      // "avi", "wav", "wmv", "wma", "flv", "mp4"
    const char* inputHelp;   // "FILE.avi": the input as the command line's help shows it
    SectionPlanFn plan;
    SectionOpenFn openPlanner;   // the same plans as plan, from one opening of the input
    SectionRunFn run;
    // The plan's expectedBytes is the size the run writes, to the byte: a split by size relies on it.
    bool exactSize;
    // Several sections into one output in one pass; null where that is not built.
    SectionJoinFn joined;
};

// The formats of this build, in the order the command line lists them.
const std::vector<CFormatCut>& FormatCuts();
// The entry of a format name, or null.
const CFormatCut* FindFormatCut(const std::string& format);

} // namespace clipwerk::ops
