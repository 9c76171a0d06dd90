#pragma once

#include "core/OpeHost.h"

#include <string>

// AVI union: the video stream of one AVI file and the sound of another file (AVI or WAV)
// into one new AVI file, both copied whole and unmatched in length.
//
// Runs follow the host's life cycle and return 0, 6006 after a stop, 103 when the save
// failed, or a reader's code. An output naming an input is refused before StartRun with
// 103, unshown.
namespace clipwerk::ops {

class CAviCreatorOpe {
public:
    explicit CAviCreatorOpe(COpeHost& host) : m_host(host) {}

    int Run(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output);

private:
    COpeHost& m_host;
};

} // namespace clipwerk::ops
