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
class CEncAVIAudio;
} // namespace clipwerk::media

namespace clipwerk::ops {

// One stretch of an opened AVI file that a join copies: frames firstFrame..lastFrame and,
// with sound, the sound samples [soundFirst, soundEnd), which begin soundLead seconds after
// the stretch's first picture. A whole file, or a section of one.
struct CAviJoinPart {
    const media::CDecAVIAudio* reader = nullptr;
    int64_t firstFrame = 0;
    int64_t lastFrame = -1;
    bool withSound = false;
    int64_t soundFirst = 0;
    int64_t soundEnd = 0;
    double soundLead = 0;
    // The part's share of the progress runs from frame progressFrom to progressTo.
    int64_t progressFrom = 0;
    int64_t progressTo = 0;
};

// Writes the parts end to end into writer, which it opens on output with the first part's
// video header and format and, where that part's reader has sound, its sound header with
// dwStart soundStart. AVI sound carries no times, so every part's sound is placed on its
// picture: sound running past where the next part's sound belongs is cut there (whole
// units), and missing sound is filled with silence built in the stored format. Parts that
// follow each other in one reader never copy a sound sample twice. Progress and stop through
// host; 0 also after a stop. The caller closes or discards the writer.
int JoinAviParts(COpeHost& host, media::CEncAVIAudio& writer, const std::wstring& output,
                 const std::vector<CAviJoinPart>& parts, int64_t soundStart);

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
