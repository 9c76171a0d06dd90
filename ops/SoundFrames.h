#pragma once

#include "acm/AudioFrames.h"
#include "avifile/AviFile.h"

#include <cstdint>
#include <functional>
#include <vector>

// Where the frames of sound stored as a byte stream begin (MPEG audio, AC-3 or ADTS in a
// stream of fixed-size samples: dwSampleSize 1, as some AVI writers store MP3 and AC-3, and
// MP3 in WAV files). Such a stream's chunks do not follow its frames, so a cut at a time's
// byte lands inside a frame; these find the frame boundaries from the headers around it,
// reading only a few frames' worth of bytes.
namespace clipwerk::ops {

class CSoundFrames {
public:
    // False (and the object unusable) unless the stream holds fixed-size samples of a
    // format whose frames carry headers.
    bool Open(const avifile::PAVISTREAM& stream, uint16_t formatTag);

    // Positions are bytes from the stream's first sample. The stream's samples are
    // SampleSize() bytes each; a frame boundary may lie inside one.
    int64_t SampleSize() const { return m_sampleSize; }
    int64_t Bytes() const { return m_bytes; }

    // Where the frame holding byte begins; for a byte before the first frame found, that
    // frame's start. -1 when no frame header is found near it.
    int64_t FrameStartAtOrBefore(int64_t byte);
    // The first frame start at or after byte: the end of the frame holding it (the stream's
    // end at most). -1 when no frame header is found near it.
    int64_t FrameStartAtOrAfter(int64_t byte);
    // The frames that begin in [from, to), walking every header between; -1 when the
    // stream cannot be read.
    int64_t CountFrames(int64_t from, int64_t to);
    // Where the stream's whole frames end: the start of a last frame that the stream cuts
    // short, else the stream's end (bytes after its last frame that hold no frame stay).
    int64_t EndOfWholeFrames();

    // Whether the frames near the stream's start all have the bit rate of bytesPerSecond,
    // so that a byte's time at that rate is its frame's time (within the frame). Not so for
    // variable-rate sound, whose average rate puts a byte seconds away from its frame.
    bool PlaysAtByteRate(double bytesPerSecond);
    // Every frame that begins in [from, to), in order: visit(start byte, frame) returns
    // false to stop. False when the stream cannot be read.
    bool ForEachFrame(int64_t from, int64_t to, const std::function<bool(int64_t, const acm::CAudioFrame&)>& visit);

private:
    // The frame that holds byte, or the first frame found after it: start and length.
    bool FrameAround(int64_t byte, int64_t& start, int64_t& length);
    // Reads bytes [from, from + count) of the stream into m_window; false on a read failure.
    bool ReadBytes(int64_t from, int64_t count);

    avifile::PAVISTREAM m_stream;
    acm::FrameCodec m_codec = acm::FrameCodec::None;
    int64_t m_sampleSize = 0;   // bytes per stream sample
    int64_t m_first = 0;        // the stream's first sample
    int64_t m_bytes = 0;        // the stream's length in bytes
    std::vector<uint8_t> m_window;
    int64_t m_windowStart = 0;  // the stream byte m_window begins at
};

} // namespace clipwerk::ops
