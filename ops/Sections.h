#pragma once

#include "CutPlan.h"

#include <cstdint>
#include <string>
#include <vector>

// Lists of sections (several ranges of one input) and the parts of a split, all worked out
// from the input's index through its format's cut plan before anything is written.
namespace clipwerk::ops {

// A section list that cannot be used: the detail names the line (or the --range) and why.
inline constexpr int kSectionListInvalid = 1360;
// A split part cannot be made within the size limit: one group of frames from a key frame
// to the next is larger than the limit. The detail names the part and the group's size.
inline constexpr int kPartLargerThanLimit = 1361;
// The format's plan tells no output size, so a split by size cannot be computed.
inline constexpr int kSizeUnknownForFormat = 1363;
// Several sections joined into one output are not built for this format (--each is).
inline constexpr int kJoinedSectionsUnsupported = 1364;

struct CSection {
    int64_t fromMs = 0;
    int64_t toMs = 0;
    std::wstring name;     // a CSV list's third column; empty otherwise
    std::wstring origin;   // "line 3", "--range 2": where it was written, for errors
};

struct CSectionError {
    std::wstring detail;   // "line 3: the end 0:00:01.000 is not after the start 0:00:02.000"
};

// A time of a list: seconds ("90", "12.345") or [H:]MM:SS with an optional fraction
// ("1:02:03.5" is 3723.5 s); rounded to whole milliseconds.
bool ParseSectionTime(const std::wstring& text, int64_t& ms);
// "FROM-TO" of --range, either side a time as above.
bool ParseRangeArgument(const std::wstring& text, const std::wstring& origin, CSection& section, CSectionError& error);
// The lines of a list file, UTF-8: "FROM TO", an EDL line "FROM TO ACTION" (action 0 is a
// cut and is kept; 1 mute, 2 scene and 3 commercial marks are no sections and are passed
// over) or CSV "FROM,TO[,NAME]" (a header line first is passed over). Empty lines and lines
// starting with '#' are passed over. A line that is none of these fails with its number.
bool ParseSectionList(const std::string& text, std::vector<CSection>& sections, CSectionError& error);
// Refuses an empty list, a section whose end is not after its start, one reaching past
// durationMs, and two that overlap, naming where each was written.
bool CheckSections(const std::vector<CSection>& sections, int64_t durationMs, CSectionError& error);
// Everything from 0 to durationMs but the sections (which CheckSections accepted), in order.
std::vector<CSection> SectionsOutside(const std::vector<CSection>& sections, int64_t durationMs);

// One output of a section list or of a split: the range asked of the extraction, where its
// plan says it lands, and the file it writes.
struct CSectionOutput {
    int64_t fromMs = 0;
    int64_t toMs = -1;     // -1: to the end
    CCutPlan plan;
    std::wstring path;
};

// A section that was joined into the one before it (its cut starts at a key frame inside
// that one): its place in the list and where its cut starts.
struct CMergedSection {
    size_t index = 0;      // from 0
    int64_t keyMs = 0;
};

struct CSectionsPlanned {
    int code = 0;
    std::wstring detail;
    std::vector<CSectionOutput> outputs;   // their paths left empty
    std::vector<CMergedSection> merged;
};

// The outputs a list of sections of one input makes, all planned before anything is
// written: the list checked against the input's end (kSectionListInvalid with the detail;
// a section whose toMs < 0 reaches to the end), for remove everything but the sections
// (kSectionHoldsNoData when they cover the whole file), one output per section for each,
// else one joining them: kJoinedSectionsUnsupported where the format has no joined run
// (joinedBuilt false) and more than one section is left, and sections whose cuts share
// frames are joined into one (JoinOverlapping). A plan's code is given with the section's
// origin as the detail.
CSectionsPlanned PlanSectionOutputs(const CPlanFunction& plan, std::vector<CSection> sections, bool remove, bool each,
                                    bool joinedBuilt);

// Two sections one after the other in time whose cuts share frames (the later one starts at
// a key frame inside the earlier one) would repeat those frames in one output: they become
// one section, planned anew so that its plan counts what the run writes. merged, if given,
// receives each section joined into the one before it.
std::vector<CSectionOutput> JoinOverlapping(const std::vector<CSectionOutput>& outputs, const CPlanFunction& plan,
                                            std::vector<CMergedSection>* merged = nullptr);

// FILE-001.ext: base without its extension, "-" and the number (index + 1, at least three
// digits), then ext (with its dot).
std::wstring NumberedName(const std::wstring& base, const std::wstring& ext, size_t index);

// "25M", "2G", "500K", "4294967295": bytes, the letters standing for 2^10, 2^20, 2^30.
bool ParseSizeLimit(const std::wstring& text, int64_t& bytes);

// One part of a split: the range asked of the extraction and where its plan says it lands.
struct CSplitPart {
    int64_t fromMs = 0;    // where a cut starts at the part's key frame (plan.startMs, or 1 ms on), so nothing is cut twice
    int64_t toMs = -1;     // the next part's start; -1 for the last part (to the end)
    CCutPlan plan;
};

struct CSplitResult {
    int code = 0;
    std::wstring detail;
    std::vector<CSplitPart> parts;
    // Parts that stay under 97 % of a size limit because the next key frame lies too far
    // on (a larger part would pass the limit): one line each, naming the part.
    std::vector<std::wstring> warnings;
};

// Parts starting at the key frame at or before every multiple of everyMs.
CSplitResult PlanSplitEvery(const CPlanFunction& plan, int64_t everyMs);
// count parts of about equal length (every multiple of the length / count).
CSplitResult PlanSplitParts(const CPlanFunction& plan, int64_t count);
// Parts of at most limitBytes, each ending just before the last key frame that keeps it
// within the limit, by the plans' expectedBytes: at least 97 % of the limit (the last
// excepted) wherever the key frames allow it, else a warning names the part.
CSplitResult PlanSplitSize(const CPlanFunction& plan, int64_t limitBytes);

} // namespace clipwerk::ops
