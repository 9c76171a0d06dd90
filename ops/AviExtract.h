#pragma once

#include "core/OpeHost.h"
#include "OpsCommon.h"

#include <cstdint>
#include <memory>
#include <string>

// Section extraction of AVI files (frames from a key frame on, with the sound of the same
// span) and of WAV sound.
//
// Times are the extraction panel's fields. ChooseInput is what happens when the input is
// chosen: it reads the input's span into the fields (and, for AVI, keeps the frame rate
// for the run); it returns a reader's code and shows nothing. Runs follow the host's life
// cycle and return the result code (0 also after a stop). An output naming the input is
// refused before StartRun, unshown: 2001 (AVI), 1 (WAV).
namespace clipwerk::ops {

class CAviExtractOpe {
public:
    explicit CAviExtractOpe(COpeHost& host);
    ~CAviExtractOpe();

    // Fills start and end with the input's span; on failure both are 0 and the frame rate
    // is forgotten.
    int ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end);

    // start is updated to the start actually used (the key frame the section begins at).
    int Run(const std::wstring& input, const std::wstring& output, CFieldTime& start, const CFieldTime& end);

    double FrameRate() const { return m_frameRate; }

private:
    struct State;
    struct Range {
        int64_t start;   // first frame copied
        int64_t end;     // last frame copied
    };
    Range FindRange(const CFieldTime& start, const CFieldTime& end);
    int64_t PrecedingKeyFrame(int64_t frame);
    int Extract(const std::wstring& output, CFieldTime& start, const CFieldTime& end);

    COpeHost& m_host;
    std::unique_ptr<State> m_state;
    double m_frameRate = 0.0;   // from the chosen input, used by the run
};

class CWavExtractOpe {
public:
    explicit CWavExtractOpe(COpeHost& host) : m_host(host) {}

    // The start stays at 0; end becomes the sound's duration.
    int ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end);

    int Run(const std::wstring& input, const std::wstring& output, const CFieldTime& start, const CFieldTime& end);

private:
    COpeHost& m_host;
};

} // namespace clipwerk::ops
