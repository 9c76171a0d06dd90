#pragma once

#include "avifile/AviFile.h"

#include <array>
#include <string>

namespace clipwerk::media {

// The stream and option tables of a whole-stream save: up to 25 source streams, each
// copied unchanged into the output.
class CAVIStream {
public:
    static constexpr int kMaxStreams = 25;

    CAVIStream();
    virtual ~CAVIStream() = default;

    // Every option record zeroed, every option pointer at its record, every stream null.
    void ResetStreamTable();
    // Stream i of the table; the stream stays the reader's, the table only refers to it
    // until the save ends or the table is reset.
    void SetStream(int index, const avifile::PAVISTREAM& stream);
    // Copy options for a video stream of the given header.
    void SetVideoCopyOptions(int index, const avifile::AVISTREAMINFO& header);
    // Copy options for an audio stream: its header's type and its format block at its first
    // sample. False when the index is outside the table.
    bool SetAudioCopyOptions(int index, const avifile::PAVISTREAM& stream, const avifile::AVISTREAMINFO& header);

    // Saves the first count streams into path (WAV for a ".wav" path, AVI otherwise),
    // reporting progress in percent to callback, which returns non-zero to stop.
    // 0, 6006 when the callback stopped the save, 103 for any other failure. The table's
    // stream references are dropped afterwards.
    // kindName, when given, chooses WAV, ADTS (".aac") or AVI instead of path's extension.
    int32_t SaveStreams(const std::wstring& path, const avifile::AVISAVECALLBACK& callback, int count,
                        const std::wstring& kindName = {});

    const avifile::AVICOMPRESSOPTIONS& Options(int index) const { return m_options.at(static_cast<size_t>(index)); }
    const avifile::PAVISTREAM& Stream(int index) const { return m_streams.at(static_cast<size_t>(index)); }

private:
    std::array<avifile::AVICOMPRESSOPTIONS, kMaxStreams> m_options;
    std::array<avifile::AVICOMPRESSOPTIONS*, kMaxStreams> m_optionPointers {};
    std::array<avifile::PAVISTREAM, kMaxStreams> m_streams;
};

} // namespace clipwerk::media
