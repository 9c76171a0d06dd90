#pragma once

#include "core/OpeHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Connection of AVI files (video frames and sound, file after file) and of WAV sound.
//
// The output takes its headers and formats from the first file; the others are appended
// as stored. Runs follow the host's life cycle and return the result code (0 also after a
// stop). An empty list does nothing at all. An output naming an input is refused before
// StartRun, unshown: 2001 (AVI), -5 (WAV).
namespace clipwerk::media {
class CDecAVIAudio;
}

namespace clipwerk::ops {

class CAviLinkerOpe {
public:
    explicit CAviLinkerOpe(COpeHost& host);
    ~CAviLinkerOpe();

    int Run(const std::vector<std::wstring>& inputs, const std::wstring& output);

    // The list entries (by index) whose video or sound format differs from the first
    // file's; the output then plays them with the first file's parameters. Files that
    // cannot be opened are left out.
    static std::vector<size_t> FormatMismatches(const std::vector<std::wstring>& inputs);

private:
    struct State;
    int OpenAll(const std::vector<std::wstring>& inputs);
    int Copy(const std::wstring& output);
    // The first sound sample of a file that the connection copies.
    static int64_t FirstAudioSample(const media::CDecAVIAudio& reader);

    COpeHost& m_host;
    std::unique_ptr<State> m_state;   // the readers and the writer live as long as the operation
};

class CWavLinkerOpe {
public:
    explicit CWavLinkerOpe(COpeHost& host);
    ~CWavLinkerOpe();

    int Run(const std::vector<std::wstring>& inputs, const std::wstring& output);

    // The entries whose sound format differs from the first file's.
    static std::vector<size_t> FormatMismatches(const std::vector<std::wstring>& inputs);

private:
    struct State;
    int Copy(const std::wstring& output);

    COpeHost& m_host;
    std::unique_ptr<State> m_state;
};

} // namespace clipwerk::ops
