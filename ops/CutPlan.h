#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where a cut really lands, worked out from the input's index before anything is written.
// Every format's extraction computes one of these by the same rule, and the run, the
// command line's --plan, the panels and the preview all show it:
// - the output starts at the key frame at or before the asked start (without video: the
//   whole sound frame or block at or before it), so nothing asked for is lost and the output
//   decodes from its first frame; nothing before that frame is written;
// - it ends with every sample of every stream whose time starts before the asked end;
// - a range that holds no sample is refused (kSectionHoldsNoData) before anything is written.
namespace clipwerk::ops {

// "The section holds no data": --from past the end, --from later than --to, and the like.
inline constexpr int kSectionHoldsNoData = 1301;
// Two join parts differ in what a decoder needs; the detail names the file and the difference.
inline constexpr int kJoinMismatch = 1302;

enum class CutStart {
    AtAskedTime,       // a key frame (or the file's start) lies exactly at the asked start
    KeyFrameBefore,    // moved back to the key frame before the asked start
    SoundFrameBefore,  // no video: moved back to the sound frame or block holding the start
};

struct CStreamCut {
    std::wstring kind;       // "video", "audio", … as `info` names the stream
    int64_t samples = 0;     // frames, sound frames or blocks, chunks: what the run copies
};

struct CCutPlan {
    int64_t askedFromMs = 0;
    int64_t askedToMs = 0;       // the asked end; the file's end when none was given
    int64_t startMs = 0;         // the output's first sample, in the input's timeline
    int64_t endMs = 0;           // where the output's last sample ends, in the input's timeline
    CutStart start = CutStart::AtAskedTime;
    std::vector<CStreamCut> streams;
    int64_t expectedBytes = 0;   // the output's size as far as the index tells (0: unknown)
};

// A format's cut plan of one opened input: fromMs..toMs (toMs < 0: to the end). A planner
// that keeps the input open answers the hundreds of plans a split asks without reading the
// file's index again for each.
using CPlanFunction = std::function<int(int64_t fromMs, int64_t toMs, CCutPlan& plan)>;

// "1:02:03.040": a time as the cut line and the preview show it.
std::wstring ClockText(int64_t ms);

// "Cut 0:00:02.000 – 0:00:05.040 (starts at the key frame at 0:00:02.000)" in the
// interface's language: the one line the run, the panels and the preview show.
std::wstring DescribeCut(const CCutPlan& plan);

} // namespace clipwerk::ops
