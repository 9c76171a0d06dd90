#pragma once

#include "core/OpeHost.h"
#include "CutPlan.h"
#include "OpsCommon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Section extraction of AVI files (frames from a key frame on, with the sound of the same
// span) and of WAV sound.
//
// Where a cut lands (CutPlan.h): the AVI output starts at the key frame at or before the
// asked start and holds every frame that starts before the asked end (at least the frame
// holding the start), with the sound from the first frame's time (the sound frame or block
// holding it) to the end of the last frame, or to the asked end where the sound runs on
// past the video. The WAV output holds the sound frames or blocks from the one holding the
// start to the last one starting before the end. Sound stored as a byte stream of MPEG
// audio, AC-3 or ADTS frames is cut where its frames begin.
//
// Times are milliseconds; an end below 0, or at or past the file's end in whole
// milliseconds, is the file's real end. kSectionHoldsNoData for a start past the end or
// after the end; the reader's codes when the input cannot be read.
namespace clipwerk::ops {

int PlanAviCut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan);
int PlanWavCut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan);
// The same plans from one opening of the input: a planner that keeps it open. 0 or the
// reader's code.
int OpenAviPlanner(const std::wstring& input, CPlanFunction& planner);
int OpenWavPlanner(const std::wstring& input, CPlanFunction& planner);
// The same without the count of byte-stream sound frames, which reads every byte of the
// range's sound; the counts of such a stream stay 0. For a display that follows typing.
int PlanAviCutTimes(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan);
int PlanWavCutTimes(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan);

// ChooseInput is what happens when the input is chosen: it reads the input's span into the
// fields (and, for AVI, its frame rate); it returns a reader's code and shows nothing. Runs
// cut as their plan says, follow the host's life cycle and return the result code (0 also
// after a stop); a range that holds no data is refused before the output is created. An
// output naming the input is refused before StartRun, unshown: 2001 (AVI), 1 (WAV).
class CAviExtractOpe {
public:
    explicit CAviExtractOpe(COpeHost& host);
    ~CAviExtractOpe();

    // Fills start and end with the input's span; on failure both are 0 and the frame rate
    // is forgotten.
    int ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end);

    int Run(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs);
    // Several sections (fromMs, toMs; in order, not overlapping) into one output, in one
    // pass: each cut as Run cuts it, joined as the connection of files joins them (every
    // section's sound placed on its picture). Every section is planned before the output is
    // created; a stopped run leaves no output (a shorter join would look whole).
    int RunSections(const std::wstring& input, const std::wstring& output,
                    const std::vector<std::pair<int64_t, int64_t>>& sections);

    double FrameRate() const { return m_frameRate; }

private:
    struct State;
    int Extract(const std::wstring& output, int64_t fromMs, int64_t toMs);

    COpeHost& m_host;
    std::unique_ptr<State> m_state;
    double m_frameRate = 0.0;   // of the chosen input
};

class CWavExtractOpe {
public:
    explicit CWavExtractOpe(COpeHost& host) : m_host(host) {}

    // The start stays at 0; end becomes the sound's duration.
    int ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end);

    int Run(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs);
    // Several sections into one WAV file, in one pass: each cut as Run cuts it, on block or
    // frame boundaries, none of its sound written twice where two sections touch. A stopped
    // run leaves no output.
    int RunSections(const std::wstring& input, const std::wstring& output,
                    const std::vector<std::pair<int64_t, int64_t>>& sections);

private:
    COpeHost& m_host;
};

} // namespace clipwerk::ops
