#pragma once

#include "core/OpeHost.h"

#include <string>

// AVI separation: the video stream of an AVI file into a new AVI file, or its sound into a
// WAV file, each copied whole through the service's stream save.
//
// Runs follow the host's life cycle (StartRun, work, ShowError, FinishRun) and return the
// result code: 0, 6006 after a stop, 103 when the save failed, or a reader's code. A run
// whose output names its input is refused before StartRun with 103, unshown.
namespace clipwerk::ops {

class CAviCutterOpe {
public:
    explicit CAviCutterOpe(COpeHost& host) : m_host(host) {}

    // The path a run writes: the extension becomes ".avi" (video) or ".wav" (sound).
    static std::wstring OutputFor(const std::wstring& output, bool video);

    int Run(const std::wstring& input, const std::wstring& output, bool video);

private:
    COpeHost& m_host;
};

} // namespace clipwerk::ops
