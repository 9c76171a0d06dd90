#pragma once

#include "core/OpeHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Connection of AVI files (video frames and sound, file after file) and of WAV sound.
//
// The output takes its headers and formats from the first file; the others are appended
// as stored, so a part that a decoder cannot read with the first file's parameters is
// refused with 1302 before anything is written (the detail names it and the difference). Runs follow the host's life cycle and return the result code (0 also after a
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

private:
    struct State;
    int OpenAll(const std::vector<std::wstring>& inputs, std::wstring& detail);
    // 1302 with the first differing part and how it differs, when a part cannot be read
    // with the first file's video or sound parameters; checked before the output exists.
    int CheckParts(const std::vector<std::wstring>& inputs, std::wstring& detail) const;
    int Copy(const std::wstring& output);
    // The first sound sample of a file that the connection copies.
    static int64_t FirstAudioSample(const media::CDecAVIAudio& reader);
    // Where a file's sound ends: for a file that later files follow, before a last sample
    // shorter than the others (part of a block), so that the next file starts on a block.
    static int64_t WholeSoundEnd(const media::CDecAVIAudio& reader, bool later);
    // Seconds from a file's first frame to that sample: the lead its sound keeps.
    static double SoundLead(const media::CDecAVIAudio& reader);
    // In the output's seconds, where the sound of next (which follows framesBefore frames)
    // starts.
    static double NextSoundStart(const media::CDecAVIAudio& next, int64_t framesBefore, double frameSeconds);

    COpeHost& m_host;
    std::unique_ptr<State> m_state;   // the readers and the writer live as long as the operation
};

class CWavLinkerOpe {
public:
    explicit CWavLinkerOpe(COpeHost& host);
    ~CWavLinkerOpe();

    int Run(const std::vector<std::wstring>& inputs, const std::wstring& output);

private:
    struct State;
    // 1302 when a part's sound cannot be read with the first file's format.
    int CheckParts(const std::vector<std::wstring>& inputs, std::wstring& detail) const;
    int Copy(const std::wstring& output);

    COpeHost& m_host;
    std::unique_ptr<State> m_state;
};

} // namespace clipwerk::ops
