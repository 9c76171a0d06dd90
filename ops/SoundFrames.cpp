/*
 * Turns byte positions in a stream of compressed sound into frame boundaries by parsing the frame
 * headers. Open has to succeed first, since it sets the stream, codec, sample size and byte length
 * the rest works from. Questions about one position go through FrameAround, which finds a frame
 * some way before the byte and steps forward; counting and the rate check go through ForEachFrame,
 * window by window. Both fetch through ReadBytes into the one m_window, so each read replaces the
 * bytes of the last.
 */
#include "SoundFrames.h"

#include <algorithm>

namespace clipwerk::ops {

namespace {
constexpr int64_t kMaxFrame = static_cast<int64_t>(acm::kMaxAudioFrameBytes);
constexpr int64_t kHeader = static_cast<int64_t>(acm::kAudioHeaderBytes);
// Bytes read at a time while frames are counted.
constexpr int64_t kCountWindow = 1 << 20;
// The frames at the start whose bit rates tell whether the stream plays at its byte rate.
constexpr int64_t kRateCheckBytes = 64 << 10;
constexpr int kRateCheckFrames = 64;
} // namespace

bool CSoundFrames::Open(const avifile::PAVISTREAM& stream, uint16_t formatTag)
{
    // Dropped before the checks, so that after a failed reopen the searches fail instead of
    // reading the earlier stream.
    m_stream.reset();
    avifile::AVISTREAMINFO info;
    const acm::FrameCodec codec = acm::FrameCodecOfTag(formatTag);
    // A sample size of 0 is refused here because ReadBytes divides by it.
    if (!stream || codec == acm::FrameCodec::None || avifile::AVIStreamInfo(stream, info) != avifile::AVIERR_OK ||
        info.dwSampleSize == 0) {
        return false;
    }
    m_stream = stream;
    m_codec = codec;
    m_sampleSize = info.dwSampleSize;
    m_first = avifile::AVIStreamStart(stream);
    // The last sample may be short: the bytes as stored.
    m_bytes = 0;
    avifile::AVIStreamRead(stream, m_first, avifile::AVIStreamLength(stream), nullptr, 0, &m_bytes, nullptr);
    return true;
}

int64_t CSoundFrames::FrameStartAtOrBefore(int64_t byte)
{
    int64_t start = 0;
    int64_t length = 0;
    if (!m_stream || !FrameAround(byte, start, length)) {
        return -1;
    }
    return start;
}

int64_t CSoundFrames::FrameStartAtOrAfter(int64_t byte)
{
    int64_t start = 0;
    int64_t length = 0;
    if (!m_stream || !FrameAround(byte, start, length)) {
        return -1;
    }
    // With a frame at 1000 of 417 bytes, byte 1000 gives 1000 and byte 1200 gives 1417. The
    // minimum matters for a last frame cut short, whose header promises more than is stored.
    return start >= byte ? start : std::min(start + length, m_bytes);
}

int64_t CSoundFrames::CountFrames(int64_t from, int64_t to)
{
    int64_t count = 0;
    if (!ForEachFrame(from, to, [&count](int64_t, const acm::CAudioFrame&) { return ++count, true; })) {
        return -1;
    }
    return count;
}

int64_t CSoundFrames::EndOfWholeFrames()
{
    int64_t start = 0;
    int64_t length = 0;
    if (!m_stream || m_bytes <= 0 || !FrameAround(m_bytes - 1, start, length)) {
        return m_bytes;
    }
    // In 10000 bytes, a last frame at 9800 of 417 bytes would end at 10217, so the whole frames
    // end at 9800.
    return start + length > m_bytes ? start : m_bytes;
}

bool CSoundFrames::PlaysAtByteRate(double bytesPerSecond)
{
    const auto bitrate = static_cast<uint32_t>(bytesPerSecond * 8 + 0.5);
    bool constant = true;
    int frames = 0;
    ForEachFrame(0, std::min<int64_t>(m_bytes, kRateCheckBytes), [&](int64_t, const acm::CAudioFrame& f) {
        // The first frame of another rate ends the walk, so the result is that of the last frame
        // visited.
        constant = f.bitrate == bitrate;
        return constant && ++frames < kRateCheckFrames;
    });
    return constant;
}

bool CSoundFrames::ForEachFrame(int64_t from, int64_t to,
                                const std::function<bool(int64_t, const acm::CAudioFrame&)>& visit)
{
    if (!m_stream) {
        return false;
    }
    const int64_t end = std::min(to, m_bytes);
    int64_t pos = std::max<int64_t>(0, from);
    while (pos < end) {
        // The window may run past end: a frame beginning just before it still belongs to the range
        // and needs its bytes for parsing.
        const int64_t n = std::min(m_bytes - pos, kCountWindow);
        if (!ReadBytes(pos, n)) {
            return false;
        }
        const uint8_t* data = m_window.data() + (pos - m_windowStart);
        const int64_t have = m_windowStart + static_cast<int64_t>(m_window.size()) - pos;
        const bool last = pos + have >= m_bytes;
        int64_t at = 0;
        // Frames follow each other; where one does not, the next confirmed header goes on.
        while (pos + at < end && (last || at + kHeader <= have)) {
            acm::CAudioFrame f;
            if (acm::ParseAudioFrame(data + at, static_cast<size_t>(have - at), m_codec, f)) {
                // visit must not call back into this object's reading methods: data points into
                // m_window, which they refill. A stop asked for by visit still returns true; false
                // is kept for failed reads.
                if (!visit(pos + at, f)) {
                    return true;
                }
                // This may step beyond the window when a frame straddles its end; pos then moves
                // on to exactly where the next frame should begin.
                at += f.bytes;
                continue;
            }
            const int64_t next =
                acm::FindAudioFrame(data, static_cast<size_t>(have), static_cast<size_t>(at + 1), m_codec, f);
            if (next < 0) {
                // The window's last kHeader bytes are read again with the next one, as a header
                // may begin there and be split.
                at = last ? have : std::max(at + 1, have - kHeader);
                break;
            }
            at = next;
        }
        // At least one byte forward, or a window too short to hold a header would be read forever.
        pos += std::max<int64_t>(at, 1);
    }
    return true;
}

bool CSoundFrames::FrameAround(int64_t byte, int64_t& start, int64_t& length)
{
    if (byte >= m_bytes) {
        start = m_bytes;
        length = 0;
        return true;
    }
    byte = std::max<int64_t>(byte, 0);
    // Starting up to three of the largest frames early leaves room to find a header before byte,
    // and the bytes after it let the following header be read too.
    const int64_t from = std::max<int64_t>(0, byte - 3 * kMaxFrame);
    const int64_t to = std::min(m_bytes, byte + 2 * kMaxFrame + kHeader);
    if (!ReadBytes(from, to - from)) {
        return false;
    }
    const int64_t w0 = m_windowStart;
    const uint8_t* data = m_window.data();
    const auto n = m_window.size();
    acm::CAudioFrame f;
    int64_t at = acm::FindAudioFrame(data, n, static_cast<size_t>(from - w0), m_codec, f);
    while (at >= 0) {
        // The end is exclusive: a frame at 1000 of 417 bytes holds byte 1416, while 1417 belongs
        // to the next.
        if (w0 + at + f.bytes > byte) {
            break;   // this frame holds byte, or is the first one after it
        }
        const auto next = static_cast<size_t>(at + f.bytes);
        acm::CAudioFrame g;
        if (next < n && acm::ParseAudioFrame(data + next, n - next, m_codec, g) && acm::SameStream(f, g)) {
            at = static_cast<int64_t>(next);
            f = g;
            continue;
        }
        // Something that is no frame follows: the next confirmed header goes on.
        const int64_t resync = acm::FindAudioFrame(data, n, next, m_codec, g);
        if (resync < 0) {
            break;
        }
        at = resync;
        f = g;
    }
    if (at < 0 || w0 + at + f.bytes <= byte) {
        return false;   // no frame holds byte, and none was found after it
    }
    start = w0 + at;
    length = f.bytes;
    return true;
}

bool CSoundFrames::ReadBytes(int64_t from, int64_t count)
{
    // Whole stream samples only.
    const int64_t first = from / m_sampleSize;
    // Rounds the end up to a whole sample. With 4-byte samples, 5 bytes from 10 give first 2 and
    // samples 18 / 4 - 2 = 2, so the window covers bytes 8 to 15 and callers must subtract
    // m_windowStart.
    const int64_t samples = (from + count + m_sampleSize - 1) / m_sampleSize - first;
    m_window.resize(static_cast<size_t>(samples * m_sampleSize));
    int64_t bytes = 0;
    int64_t read = 0;
    if (avifile::AVIStreamRead(m_stream, m_first + first, samples, m_window.data(),
                               static_cast<int64_t>(m_window.size()), &bytes, &read) != avifile::AVIERR_OK) {
        return false;
    }
    m_window.resize(static_cast<size_t>(bytes));
    m_windowStart = first * m_sampleSize;
    return true;
}

} // namespace clipwerk::ops
