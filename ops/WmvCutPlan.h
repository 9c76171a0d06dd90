#pragma once

#include "CutPlan.h"
#include "core/OpeHost.h"
#include "wmv/WMVSection.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where a Windows Media extraction lands, worked out from the file's samples before
// anything is written. The run keeps exactly the samples the plan counts: both go by the
// same section rule (CWmvSection).
namespace clipwerk::ops {

struct CWmvCut {
    CCutPlan plan;
    wmv::CWmvSection section;   // what the run's reader passes on
    // Of the samples kept, in the file's times (100-ns units): the latest time and the
    // latest end (time + duration); both section.Start() when nothing is kept.
    wmf::QWORD lastTime = 0;
    wmf::QWORD lastEnd = 0;
};

// fromMs, toMs: the asked range in milliseconds of the file's timeline; toMs < 0: to the end.
// 0, 8201 when the file cannot be read, or kSectionHoldsNoData when the range holds no
// sample (plan then still says what was asked). everySample: the samples per stream and the
// expected size too, from a reading of the whole section; without, only where the cut starts
// and ends (what a run needs), from its ends.
int PlanWmvSection(const std::wstring& input, int64_t fromMs, int64_t toMs, CWmvCut& cut, bool everySample = true);

// The time of the file's earliest sample (100-ns units, as the reader delivers it), from its
// first samples (a stream cannot be sent later than the read-on bound). 0 or 8201.
int WmvFirstSampleTime(const std::wstring& input, wmf::QWORD& first);

// The streams of the file that the reader moves to start with the others because they are
// stamped an hour or more after them: (stream number, amount in 100-ns units). Empty also
// when the file cannot be read.
std::vector<std::pair<wmf::WORD, wmf::QWORD>> WmvMovedStreams(const std::wstring& input);
// Tells the host, one warning a stream, which streams of the inputs the reader moves to start
// with the others ("stream 1 is stamped 1000:00:00.000 after the others").
void WarnOfMovedStreams(COpeHost& host, const std::vector<std::wstring>& inputs);

} // namespace clipwerk::ops
