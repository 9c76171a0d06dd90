#pragma once

#include "core/OpeHost.h"

#include <string>

// AVI separation: the video stream of an AVI file into a new AVI file, or its sound into a
// WAV file (raw AAC into an ADTS ".aac" file), each copied whole through the service's
// stream save.
//
// Runs follow the host's life cycle (StartRun, work, ShowError, FinishRun) and return the
// result code: 0, 6006 after a stop, 103 when the save failed, or a reader's code; for the
// sound also 1375 when the output's extension is not the one OutputFor gives (nothing is
// written under a name that says another format) and 1377 for AAC that ADTS cannot carry.
// A run whose output names its input is refused before StartRun with 103, unshown.
namespace clipwerk::ops {

class CAviCutterOpe {
public:
    explicit CAviCutterOpe(COpeHost& host) : m_host(host) {}

    // The path a run writes: the extension becomes ".avi" (video) or, for the sound, the one
    // that fits the input's sound (SoundExtension).
    static std::wstring OutputFor(const std::wstring& output, bool video, const std::wstring& input);
    // ".aac" when the input's sound is raw AAC, else ".wav" (also when it cannot be read:
    // the run then says why).
    static std::wstring SoundExtension(const std::wstring& input);

    int Run(const std::wstring& input, const std::wstring& output, bool video);

private:
    COpeHost& m_host;
};

} // namespace clipwerk::ops
