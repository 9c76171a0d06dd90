#pragma once

#include "core/OpeHost.h"
#include "CutPlan.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The MP4/MOV operations: separation, union, connection and section extraction, each a
// layout of the inputs' samples (media/mp4/Mp4Layouts.h) written in one pass.
//
// Every run follows the host's life cycle: StartRun, the work, ShowError on failure,
// FinishRun, and returns the result code (0 also after a stop, when the output holds what
// was written). A run whose output names one of its inputs is refused before StartRun —
// nothing is deleted or written — with the code of a failed output creation, unshown.
namespace clipwerk::ops {

class CMp4CutterOpe {
public:
    explicit CMp4CutterOpe(COpeHost& host) : m_host(host) {}

    // The path a separation writes: the video keeps the input's kind of file (".mp4",
    // ".m4v", ".mov"), the sound goes to ".m4a", or ".mov" for a QuickTime input.
    static std::wstring OutputFor(const std::wstring& output, bool video, const std::wstring& input);
    int Run(const std::wstring& input, const std::wstring& output, bool video);

private:
    COpeHost& m_host;
};

class CMp4CreatorOpe {
public:
    explicit CMp4CreatorOpe(COpeHost& host) : m_host(host) {}
    // The picture (with timecode and data tracks) of video, the sound of sound.
    int Run(const std::wstring& video, const std::wstring& sound, const std::wstring& output);

private:
    COpeHost& m_host;
};

class CMp4LinkerOpe {
public:
    explicit CMp4LinkerOpe(COpeHost& host) : m_host(host) {}
    // The files end to end with every track kept; kJoinMismatch naming the file when one
    // cannot follow the first. An empty list does nothing and returns 0.
    int Run(const std::vector<std::wstring>& inputs, const std::wstring& output);

private:
    COpeHost& m_host;
};

class CMp4ExtractOpe {
public:
    explicit CMp4ExtractOpe(COpeHost& host) : m_host(host) {}
    // The section fromMs..toMs (toMs < 0: to the end). keyStart false shows exactly the
    // asked frames; true shows from the key frame the output starts with.
    int Run(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs, bool keyStart);
    // Several sections (in order, apart) into one output in one pass: each cut as Run cuts
    // it, the cuts joined as CMp4LinkerOpe joins files. kSectionHoldsNoData or
    // kSectionTracksDiffer naming the section that cannot be cut or joined.
    int RunSections(const std::wstring& input, const std::wstring& output,
                    const std::vector<std::pair<int64_t, int64_t>>& sections, bool keyStart);

private:
    COpeHost& m_host;
};

// A section that lacks a track the first section has (or has one it lacks): its cut cannot
// follow the others in one output.
inline constexpr int kSectionTracksDiffer = 1389;

// Where an extraction of input lands, before anything is written: 0, a reader's code, or
// kSectionHoldsNoData.
int PlanMp4Cut(const std::wstring& input, int64_t fromMs, int64_t toMs /* <0 = end */, CCutPlan& plan);
// The same plans from one opening of the input: a planner that keeps it open. 0 or a
// reader's code.
int OpenMp4Planner(const std::wstring& input, CPlanFunction& planner);

} // namespace clipwerk::ops
