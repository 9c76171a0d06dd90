#include "AviExtract.h"

#include "AacSound.h"
#include "AudioCopyAdapter.h"
#include "avi/AviErrors.h"
#include "AviLink.h"
#include "AviTime.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "OpsCommon.h"
#include "io/FileIo.h"
#include "SoundFrames.h"
#include "WavCopy.h"
#include "avi/WaveFileACM.h"
#include "avifile/MediaWriter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace clipwerk::ops {

namespace {
constexpr int kWavCannotCreate = 1;      // shown with the catalogue's default text
constexpr int kWriteFailed = 502;        // "Output error"
constexpr size_t kWavChunk = 400000;

// A time as an exact fraction of seconds, so that frame and sample numbers at a time come
// out exact whatever the rates (29.97 fps against 44.1 kHz, say).
struct CTime {
    __int128 num = 0;
    __int128 den = 1;
};

CTime MsTime(int64_t ms) { return {ms, 1000}; }
// The start of sample s of a stream: s × dwScale ÷ dwRate seconds.
CTime SampleTime(int64_t s, const avifile::AVISTREAMINFO& info) { return {static_cast<__int128>(s) * info.dwScale, info.dwRate}; }
bool Before(const CTime& a, const CTime& b) { return a.num * b.den < b.num * a.den; }
const CTime& Later(const CTime& a, const CTime& b) { return Before(a, b) ? b : a; }

__int128 FloorDiv(__int128 n, __int128 d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0)) ? 1 : 0); }
__int128 CeilDiv(__int128 n, __int128 d) { return -FloorDiv(-n, d); }
int64_t Clamp64(__int128 v)
{
    return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN / 2, INT64_MAX / 2));
}
// The sample holding time t, and the number of samples that start before t.
int64_t SampleAt(const CTime& t, const avifile::AVISTREAMINFO& info)
{
    return Clamp64(FloorDiv(t.num * info.dwRate, t.den * info.dwScale));
}
int64_t SamplesBefore(const CTime& t, const avifile::AVISTREAMINFO& info)
{
    return Clamp64(CeilDiv(t.num * info.dwRate, t.den * info.dwScale));
}
int64_t RoundMs(const CTime& t) { return Clamp64(FloorDiv(t.num * 2000 + t.den, 2 * t.den)); }
int64_t FloorMs(const CTime& t) { return Clamp64(FloorDiv(t.num * 1000, t.den)); }

int64_t CeilToBlock(int64_t sample, int64_t samplesPerBlock)
{
    const int64_t floor = FloorToBlock(sample, samplesPerBlock);
    return floor == sample ? sample : floor + samplesPerBlock;
}

// The stored bytes of samples [first, end) of a stream, as its index tells.
int64_t StoredBytes(const avifile::PAVISTREAM& stream, int64_t first, int64_t end)
{
    avifile::AVISTREAMINFO info;
    if (first >= end || avifile::AVIStreamInfo(stream, info) != avifile::AVIERR_OK) {
        return 0;
    }
    if (info.dwSampleSize != 0) {
        int64_t bytes = 0;
        avifile::AVIStreamRead(stream, first, end - first, nullptr, 0, &bytes, nullptr);
        return bytes;
    }
    int64_t total = 0;
    for (int64_t s = first; s < end; ++s) {
        int64_t bytes = 0;
        avifile::AVIStreamRead(stream, s, 1, nullptr, 0, &bytes, nullptr);
        total += bytes;
    }
    return total;
}

// The sound of a cut: samples [first, end) of the stream, on the boundaries of its blocks
// or, for a byte stream of frames, of its frames.
struct CSoundSpan {
    int64_t wanted = 0;   // the block or frame holding the start time, before the stream's first sample is applied
    int64_t first = 0;
    int64_t end = 0;
    int64_t units = 0;    // frames, blocks or chunks: what the plan counts
    // A byte stream of frames whose samples are larger than a byte: the frames begin
    // headBytes into sample first, and keepBytes bytes from there are theirs (-1: all).
    int64_t headBytes = 0;
    int64_t keepBytes = -1;
    CTime startTime;      // where the kept sound begins and ends, in the input's timeline
    CTime endTime;
    bool timedByFrames = false;   // frames of variable rate, timed by their own sample counts
};

// t0: the time the sound starts at; t1: the time before which every sound frame or block is
// kept (none: the stream's end). atLeastOne: the unit holding t0 is kept even when t1 is no
// later than t0.
CSoundSpan FindSoundSpan(const media::CDecAVIAudio& reader, const CTime& t0, const std::optional<CTime>& t1,
                         bool atLeastOne, bool countFrames)
{
    const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
    const int64_t soundStart = reader.GetAudioStart();
    const int64_t soundEnd = soundStart + reader.GetAudioLength();
    const int64_t perBlock = SamplesPerBlockOf(reader);
    CSoundSpan span;
    span.wanted = FloorToBlock(SampleAt(t0, audio), perBlock);
    CSoundFrames frames;
    const auto* format = reader.GetAudioFormat();
    if (format != nullptr && frames.Open(reader.GetAudioStream(), format->Fields().wFormatTag)) {
        // Bytes from the stream's first sample, found from the times to the byte (a sample
        // may be larger than a byte), then moved to the frame boundaries.
        const int64_t size = frames.SampleSize();
        const int64_t origin = soundStart * size;
        const auto byteAt = [&](const CTime& t, bool up) {
            const CTime scaled{t.num * size, t.den};
            return (up ? SamplesBefore(scaled, audio) : SampleAt(scaled, audio)) - origin;
        };
        int64_t firstByte = 0;
        int64_t endByte = frames.Bytes();
        const __int128 perSecond = static_cast<__int128>(audio.dwRate) * size;
        span.startTime = {static_cast<__int128>(origin) * audio.dwScale, perSecond};
        span.endTime = {static_cast<__int128>(origin + endByte) * audio.dwScale, perSecond};
        if (frames.PlaysAtByteRate(static_cast<double>(perSecond) / audio.dwScale)) {
            const int64_t wantedByte = byteAt(t0, false);
            firstByte = std::clamp<int64_t>(wantedByte, 0, frames.Bytes());
            if (wantedByte >= 0) {
                const int64_t boundary = frames.FrameStartAtOrBefore(firstByte);
                firstByte = boundary >= 0 ? boundary : firstByte;
            }
            span.wanted = soundStart + Clamp64(FloorDiv(wantedByte >= 0 ? firstByte : wantedByte, size));
            if (t1) {
                endByte = std::clamp<int64_t>(byteAt(*t1, true), 0, frames.Bytes());
                const int64_t boundary = frames.FrameStartAtOrAfter(endByte);
                endByte = boundary >= 0 ? boundary : endByte;
            }
            if (atLeastOne && endByte <= firstByte) {
                const int64_t next = frames.FrameStartAtOrAfter(firstByte + 1);
                endByte = next > firstByte ? next : firstByte + size;
            }
            endByte = std::clamp(endByte, firstByte, frames.Bytes());
            span.startTime = {static_cast<__int128>(origin + firstByte) * audio.dwScale, perSecond};
            span.endTime = {static_cast<__int128>(origin + endByte) * audio.dwScale, perSecond};
        } else {
            // Variable-rate frames: a frame's time is the samples of the frames before it,
            // found by walking them from the stream's start.
            span.timedByFrames = true;
            const CTime origin0 = SampleTime(soundStart, audio);
            int64_t before = 0;   // samples of the frames walked, at the first frame's rate
            uint32_t rate = 0;
            bool haveFirst = false;
            const auto timeOf = [&](int64_t samples) {
                return CTime{origin0.num * rate + static_cast<__int128>(samples) * origin0.den, origin0.den * rate};
            };
            endByte = -1;
            frames.ForEachFrame(0, frames.Bytes(), [&](int64_t byte, const acm::CAudioFrame& f) {
                rate = rate != 0 ? rate : f.sampleRate;
                if (rate == 0) {
                    return false;
                }
                const CTime start = timeOf(before);
                if (!haveFirst || !Before(t0, start)) {
                    // The frame holding t0, or the first frame when t0 comes before it.
                    haveFirst = true;
                    firstByte = byte;
                    span.startTime = start;
                } else if (t1 && !Before(start, *t1)) {
                    endByte = byte;   // the first frame that starts at or after t1
                    span.endTime = start;
                    return false;
                }
                before += f.sampleRate != 0 ? int64_t{f.samples} * rate / f.sampleRate : 0;
                return true;
            });
            if (endByte < 0) {
                endByte = frames.Bytes();
                if (rate != 0) {
                    span.endTime = timeOf(before);
                }
            }
            // The frame holding t0 stays only when it is wanted even if t1 is no later.
            if (!atLeastOne && t1 && !Before(span.startTime, *t1)) {
                endByte = firstByte;
                span.endTime = span.startTime;
            }
            endByte = std::clamp(endByte, firstByte, frames.Bytes());
            span.wanted = soundStart + firstByte / size;
        }
        span.first = soundStart + firstByte / size;
        span.end = soundStart + (endByte + size - 1) / size;
        span.headBytes = firstByte - (span.first - soundStart) * size;
        span.keepBytes = endByte - firstByte;
        span.units = countFrames ? std::max<int64_t>(0, frames.CountFrames(firstByte, endByte)) : 0;
        return span;
    }
    int64_t end = t1 ? CeilToBlock(SamplesBefore(*t1, audio), perBlock) : soundEnd;
    span.first = std::clamp(span.wanted, soundStart, soundEnd);
    if (atLeastOne && end <= span.first) {
        end = span.first + perBlock;
    }
    span.end = std::clamp(end, span.first, soundEnd);
    span.units = audio.dwSampleSize == 0 ? span.end - span.first : (span.end - span.first + perBlock - 1) / perBlock;
    span.startTime = SampleTime(span.first, audio);
    span.endTime = SampleTime(span.end, audio);
    return span;
}

// The sound's end: the end of its last sample.
CTime SoundEnd(const media::CDecAVIAudio& reader)
{
    return SampleTime(reader.GetAudioStart() + reader.GetAudioLength(), *reader.GetAudioStreamInfo());
}

bool HasTimedSound(const media::CDecAVIAudio& reader)
{
    return reader.HasAudio() && reader.GetAudioFormat() != nullptr && HasTimeBase(*reader.GetAudioStreamInfo());
}

// The output's size as the writers lay files out: an AVI file's RIFF, hdrl and avih headers,
// per stream its strl list (strh, strf, and room for an OpenDML super index of 512 extents),
// the room for the odml list, the movi list and idx1 headers; per chunk its header, padding
// and index entry. A WAV file's RIFF, fmt, fact and data headers.
constexpr int64_t kAviFileBytes = 12 + 12 + 64 + 8 + 260 + 12 + 8;
constexpr int64_t kAviStreamBytes = 12 + 64 + 8 + 8 + 24 + 16 * 512;
constexpr int64_t kAviChunkBytes = 8 + 16;
// (PCM with a 16-byte fmt chunk); the data chunk is padded to an even size.
constexpr int64_t kWavHeaderBytes = 12 + 8 + 18 + 12 + 8;
constexpr int64_t kWavPcmHeaderBytes = 12 + 8 + 16 + 12 + 8;

int64_t Padded(int64_t bytes) { return bytes + (bytes & 1); }

// What StoredChunkBytes adds up, summed once over a stream of one sample a chunk (video,
// and sound stored a frame a chunk), so that each of the many plans of one opened input sums
// a range in one step. Empty for a stream of fixed-size samples, which keeps being walked.
class CChunkSums {
public:
    void Build(const avifile::PAVISTREAM& stream)
    {
        avifile::AVISTREAMINFO info;
        if (!stream || avifile::AVIStreamInfo(stream, info) != avifile::AVIERR_OK || info.dwSampleSize != 0) {
            return;
        }
        m_start = info.dwStart;
        m_sums.assign(1, 0);
        for (int64_t s = m_start;; ++s) {
            int64_t samples = 0;
            int64_t bytes = 0;
            avifile::AVIStreamRead(stream, s, avifile::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
            if (samples <= 0) {
                break;
            }
            m_sums.push_back(m_sums.back() + Padded(bytes) + kAviChunkBytes);
        }
    }
    bool Built() const { return !m_sums.empty(); }

    // The walk from first stops at once before the stream's first sample, and at its end.
    int64_t Between(int64_t first, int64_t end) const
    {
        const auto last = static_cast<int64_t>(m_sums.size()) - 1;
        if (first < m_start || first >= end) {
            return 0;
        }
        const int64_t a = std::min(first - m_start, last);
        const int64_t b = std::min(end - m_start, last);
        return m_sums[static_cast<size_t>(b)] - m_sums[static_cast<size_t>(a)];
    }

private:
    int64_t m_start = 0;
    std::vector<int64_t> m_sums;   // m_sums[k]: samples m_start .. m_start + k - 1
};

// The sums of an opened input's video and sound, for its planner.
struct CAviSums {
    CChunkSums video;
    CChunkSums audio;
};

// What samples [first, end) of a stream take in an AVI file, stored chunk by stored chunk
// (the copy keeps the source's chunks): their bytes, padding and chunk overhead.
int64_t StoredChunkBytes(const avifile::PAVISTREAM& stream, int64_t first, int64_t end, const CChunkSums* sums = nullptr)
{
    if (sums != nullptr && sums->Built()) {
        return sums->Between(first, end);
    }
    int64_t total = 0;
    for (int64_t s = first; s < end;) {
        int64_t samples = 0;
        int64_t bytes = 0;
        avifile::AVIStreamRead(stream, s, avifile::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
        if (samples <= 0) {
            break;
        }
        // The last chunk is cut at the end of the range.
        if (s + samples > end) {
            bytes = StoredBytes(stream, s, end);
        }
        total += Padded(bytes) + kAviChunkBytes;
        s += samples;
    }
    return total;
}

// What the palette changes that apply from frame `from` up to frame `end` take in an AVI
// file: their chunks and index entries. Those up to the first frame are in its format.
int64_t PaletteChangeBytes(const media::CDecAVI& reader, int64_t from, int64_t end)
{
    int64_t total = 0;
    const int64_t last = reader.FindPaletteChange(end);
    for (int64_t k = reader.FindPaletteChange(from); k < last; ++k) {
        int64_t bytes = 0;
        avifile::AVIStreamReadPaletteChange(reader.GetVideoStream(), k, nullptr, &bytes, nullptr);
        total += Padded(bytes) + kAviChunkBytes;
    }
    return total;
}

// ---- the AVI cut ---------------------------------------------------------------------

struct CAviCut {
    int64_t first = 0;          // the first frame copied: a key frame, or the video's first frame
    int64_t last = -1;          // the last frame copied
    bool withAudio = false;
    CSoundSpan sound;
    uint32_t audioStart = 0;    // the output sound's dwStart
};

// The size of an output whose chunks pass the writer's RIFF limit: an OpenDML file. Its
// chunks go into RIFF parts of at most the limit, each part with an index of each stream's
// chunks in it (ix##: a 32-byte header and 8 bytes a chunk) and each part after the first
// with 24 bytes of RIFF and movi headers; idx1 (16 bytes a chunk) lists the first part's
// chunks only. Where a part ends follows the order the run writes the chunks in: each frame,
// then the sound up to the next frame's time, chunk by chunk as StoredChunkBytes counts them.
// Palette changes go before their frames; idx1 lists those in the first part, and no ix##
// lists any. headerBytes: what comes before the first chunk.
int64_t OpenDmlBytes(const media::CDecAVIAudio& reader, const CAviCut& cut, int64_t headerBytes)
{
    const int64_t limit = avifile::RiffLimit();
    const size_t streams = reader.HasAudio() ? 2 : 1;
    std::vector<int64_t> inPart(streams, 0);   // the chunks of each stream in the current part
    int64_t part = 0;
    int64_t firstPartChunks = 0;
    int64_t firstPartPalettes = 0;
    int64_t riffSize = headerBytes - 8;   // what follows the RIFF chunk's own header
    int64_t total = headerBytes;
    const auto closePart = [&] {
        for (int64_t& n : inPart) {
            total += n > 0 ? 32 + 8 * n : 0;
            firstPartChunks += part == 0 ? n : 0;
            n = 0;
        }
    };
    // stream -1: a palette change.
    const auto write = [&](int stream, int64_t bytes) {
        const int64_t chunk = 8 + Padded(bytes);
        int64_t pending = 0;
        int64_t entries = firstPartPalettes + (stream < 0 ? 1 : 0);
        bool partHasData = false;
        for (const int64_t n : inPart) {
            pending += 8 + 24 + 8 * (n + 1);
            entries += n + 1;
            partHasData = partHasData || n > 0;
        }
        pending += part == 0 ? 8 + 16 * entries : 0;
        if (partHasData && riffSize + chunk + pending > limit) {
            closePart();
            ++part;
            riffSize = 4 + 12;   // "AVIX", then the movi list's header
            total += 24;
        }
        riffSize += chunk;
        total += chunk;
        if (stream < 0) {
            firstPartPalettes += part == 0 ? 1 : 0;
        } else {
            ++inPart[static_cast<size_t>(stream)];
        }
    };
    const avifile::AVISTREAMINFO& video = *reader.GetVideoStreamInfo();
    const auto* audioInfo = reader.GetAudioStreamInfo();
    const int64_t perBlock = cut.withAudio ? SamplesPerBlockOf(reader) : 1;
    int64_t sound = cut.sound.first;
    int64_t palette = reader.FindPaletteChange(cut.first + 1);
    for (int64_t frame = cut.first; frame <= cut.last;) {
        int64_t samples = 0;
        int64_t bytes = 0;
        for (const int64_t end = reader.FindPaletteChange(frame + 1); palette < end; ++palette) {
            avifile::AVIStreamReadPaletteChange(reader.GetVideoStream(), palette, nullptr, &bytes, nullptr);
            write(-1, bytes);
        }
        avifile::AVIStreamRead(reader.GetVideoStream(), frame, avifile::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes,
                               &samples);
        if (samples <= 0) {
            break;
        }
        write(0, bytes);
        frame += samples;
        if (!cut.withAudio) {
            continue;
        }
        const int64_t until = frame > cut.last ? cut.sound.end
                                               : FloorToBlock(AudioSampleOfFrame(frame, video, *audioInfo), perBlock);
        while (sound < std::min(until, cut.sound.end)) {
            avifile::AVIStreamRead(reader.GetAudioStream(), sound, avifile::AVISTREAMREAD_CONVENIENT, nullptr, 0,
                                   &bytes, &samples);
            if (samples <= 0) {
                break;
            }
            if (sound + samples > cut.sound.end) {
                bytes = StoredBytes(reader.GetAudioStream(), sound, cut.sound.end);
            }
            write(1, bytes);
            sound += samples;
        }
    }
    if (part == 0) {
        for (const int64_t n : inPart) {
            firstPartChunks += n;
        }
        return total + 8 + 16 * (firstPartChunks + firstPartPalettes);
    }
    closePart();
    return total + 8 + 16 * (firstPartChunks + firstPartPalettes);
}

int FindAviCut(const media::CDecAVIAudio& reader, int64_t fromMs, int64_t toMs, bool countFrames, CAviCut& cut,
               CCutPlan& plan, const CAviSums* sums = nullptr)
{
    const avifile::AVISTREAMINFO& video = *reader.GetVideoStreamInfo();
    if (!HasTimeBase(video)) {
        return media::kStreamInfoFailed;   // a stream without a time base cannot be cut by time
    }
    const int64_t videoStart = reader.GetStart();
    const int64_t videoEnd = videoStart + reader.GetLength();
    cut.withAudio = HasTimedSound(reader);
    const CTime realEnd = cut.withAudio ? Later(SampleTime(videoEnd, video), SoundEnd(reader)) : SampleTime(videoEnd, video);
    // The end as shown in whole milliseconds stands for the real end.
    const bool toEnd = toMs < 0 || toMs >= FloorMs(realEnd);
    fromMs = std::max<int64_t>(fromMs, 0);
    if (!toEnd && fromMs > toMs) {
        return kSectionHoldsNoData;
    }
    int64_t asked = std::max(videoStart, SampleAt(MsTime(fromMs), video));
    if (asked >= videoEnd) {
        // Past the last frame the sound may go on: the cut then starts at the last frame's
        // key frame, as for any start inside a group of frames.
        const bool soundLeft = cut.withAudio && Before(MsTime(fromMs), SoundEnd(reader)) &&
                               SampleAt(MsTime(fromMs), *reader.GetAudioStreamInfo()) < reader.GetAudioStart() + reader.GetAudioLength();
        if (!soundLeft || videoEnd <= videoStart) {
            return kSectionHoldsNoData;
        }
        asked = videoEnd - 1;
    }
    const int64_t key = avifile::AVIStreamFindSample(reader.GetVideoStream(), asked, avifile::FIND_KEY | avifile::FIND_PREV);
    cut.first = key >= videoStart ? key : videoStart;
    cut.last = toEnd ? videoEnd - 1 : std::clamp(SamplesBefore(MsTime(toMs), video) - 1, asked, videoEnd - 1);
    CTime end = SampleTime(cut.last + 1, video);
    if (cut.withAudio) {
        // From the first frame's time; up to the end of the last frame, or on to the asked
        // end where the sound goes on past the video.
        const std::optional<CTime> soundUntil =
            toEnd ? std::nullopt : std::optional<CTime>(Later(end, MsTime(toMs)));
        cut.sound = FindSoundSpan(reader, SampleTime(cut.first, video), soundUntil, false, countFrames);
        const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
        // Sound that starts late in the source starts as late after the first frame here.
        const int64_t videoLead = AudioSampleOfFrame(videoStart, video, audio);
        const int64_t placed = cut.sound.first < cut.sound.end ? cut.sound.first - cut.sound.wanted + videoLead : 0;
        cut.audioStart = static_cast<uint32_t>(std::clamp<int64_t>(placed, 0, UINT32_MAX));
        end = Later(end, cut.sound.endTime);
    }

    plan = {};
    plan.askedFromMs = fromMs;
    plan.askedToMs = toMs < 0 ? RoundMs(realEnd) : toMs;
    plan.startMs = RoundMs(SampleTime(cut.first, video));
    plan.endMs = RoundMs(end);
    plan.start = plan.startMs == fromMs || (cut.first == videoStart && fromMs <= plan.startMs) ? CutStart::AtAskedTime
                                                                                              : CutStart::KeyFrameBefore;
    const int64_t frames = cut.last - cut.first + 1;
    plan.streams.push_back({L"video", frames});
    std::vector<uint8_t> format;
    reader.ReadVideoFormat(format, cut.first);
    // The headers (idx1's among them), then the chunks.
    int64_t headers = kAviFileBytes + kAviStreamBytes + Padded(static_cast<int64_t>(format.size()));
    int64_t bytes = StoredChunkBytes(reader.GetVideoStream(), cut.first, cut.last + 1, sums != nullptr ? &sums->video : nullptr);
    bytes += PaletteChangeBytes(reader, cut.first + 1, cut.last + 1);
    if (reader.HasAudio()) {
        plan.streams.push_back({L"audio", cut.withAudio ? cut.sound.units : 0});
        const auto* sound = reader.GetAudioFormat();
        headers += kAviStreamBytes + Padded(sound != nullptr ? static_cast<int64_t>(sound->Size()) : 0);
        if (cut.withAudio) {
            bytes += StoredChunkBytes(reader.GetAudioStream(), cut.sound.first, cut.sound.end,
                                      sums != nullptr ? &sums->audio : nullptr);
        }
    }
    bytes += headers;
    // A chunk's index entries in the RIFF limit's reckoning take no more bytes than the chunk
    // does here: an output of less than half the limit stays one RIFF.
    if (2 * bytes + 1024 > avifile::RiffLimit()) {
        bytes = OpenDmlBytes(reader, cut, headers - 8);
    }
    plan.expectedBytes = bytes;
    return 0;
}

int PlanAvi(const std::wstring& input, int64_t fromMs, int64_t toMs, bool countFrames, CCutPlan& plan)
{
    media::CDecAVIAudio reader;
    int code = reader.Open(input);
    if (code == 0) {
        CAviCut cut;
        code = FindAviCut(reader, fromMs, toMs, countFrames, cut, plan);
    }
    reader.Close();
    return code;
}

// An opened reader (an AVI or a WAV reader) for a planner, closed with its last copy; null
// with the reader's code when the input cannot be read.
template <typename Reader>
std::shared_ptr<Reader> OpenShared(const std::wstring& input, int& code)
{
    auto reader = std::shared_ptr<Reader>(new Reader, [](Reader* r) {
        r->Close();
        delete r;
    });
    code = reader->Open(input);
    return code == 0 ? reader : nullptr;
}

} // namespace

int OpenAviPlanner(const std::wstring& input, CPlanFunction& planner)
{
    int code = 0;
    const auto reader = OpenShared<media::CDecAVIAudio>(input, code);
    if (!reader) {
        return code;
    }
    auto sums = std::make_shared<CAviSums>();
    sums->video.Build(reader->GetVideoStream());
    if (HasTimedSound(*reader)) {
        sums->audio.Build(reader->GetAudioStream());
    }
    planner = [reader, sums](int64_t fromMs, int64_t toMs, CCutPlan& plan) {
        CAviCut cut;
        return FindAviCut(*reader, fromMs, toMs, true, cut, plan, sums.get());
    };
    return 0;
}

int PlanAviCut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    return PlanAvi(input, fromMs, toMs, true, plan);
}

int PlanAviCutTimes(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    return PlanAvi(input, fromMs, toMs, false, plan);
}

// ---- AVI -------------------------------------------------------------------------------

struct CAviExtractOpe::State {
    media::CDecAVIAudio reader;
    media::CEncAVIAudio writer;
};

CAviExtractOpe::CAviExtractOpe(COpeHost& host) : m_host(host), m_state(std::make_unique<State>()) {}
CAviExtractOpe::~CAviExtractOpe() = default;

int CAviExtractOpe::ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end)
{
    start = {};
    end = {};
    auto& reader = m_state->reader;
    int code = reader.Open(input);
    // A stream without a time base cannot be cut by time.
    if (code == 0 && reader.GetFrameRate() <= 0) {
        code = media::kStreamInfoFailed;
    }
    if (code != 0) {
        m_frameRate = 0;
        reader.Close();
        return code;
    }
    m_frameRate = reader.GetFrameRate();
    end = CFieldTime::FromSeconds(static_cast<double>(reader.GetLength()) / m_frameRate);
    start = CFieldTime::FromSeconds(static_cast<double>(reader.GetStart()) / m_frameRate);
    reader.Close();
    return 0;
}

int CAviExtractOpe::Run(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs)
{
    if (NamesAnInput(output, {input})) {
        return media::kCannotCreateFile;
    }
    m_host.StartRun();
    int code = m_state->reader.Open(input);
    const bool opened = code == 0;
    if (opened) {
        code = Extract(output, fromMs, toMs);
    }
    m_state->reader.Close();
    // A failed extraction drops its file, so the output name keeps what it had.
    if (code != 0) {
        m_state->writer.Discard();
    } else {
        code = m_state->writer.Close();
    }
    // Errors of the input name it; the output's own are told by the host.
    const bool aboutInput = !opened || media::IsReadError(code) || code == kSectionHoldsNoData;
    m_host.ShowError(aboutInput ? io::ForDisplay(input) : std::wstring(), code);
    m_host.FinishRun();
    return code;
}

int CAviExtractOpe::Extract(const std::wstring& output, int64_t fromMs, int64_t toMs)
{
    auto& reader = m_state->reader;
    auto& writer = m_state->writer;
    // The cut first, by the plan's own rule: nothing is created for a range without data,
    // and the output's sound header depends on where the section starts.
    CAviCut cut;
    CCutPlan plan;
    int code = FindAviCut(reader, fromMs, toMs, false, cut, plan);
    if (code != 0) {
        return code;
    }
    // The output's streams, from the reader's headers and formats. A palette that changes
    // during play starts the output as it stands at the first frame kept: the format's
    // table is the palette in force there, which every decoder reads, and the later
    // changes follow in place.
    std::vector<uint8_t> format;
    code = reader.ReadVideoFormat(format, cut.first);
    if (code != 0) {
        return code;
    }
    code = writer.OpenVideo(output, *reader.GetVideoStreamInfo(), format.data(), static_cast<int64_t>(format.size()));
    if (code != 0) {
        return code;
    }
    const avifile::AVISTREAMINFO& video = *reader.GetVideoStreamInfo();
    if (reader.HasAudio()) {
        avifile::AVISTREAMINFO audio = *reader.GetAudioStreamInfo();
        if (cut.withAudio) {
            audio.dwStart = cut.audioStart;
        }
        code = writer.OpenAudio(L"", reader.GetAudioFormat(), audio);
        if (code != 0) {
            return code;
        }
    }
    // The frames, each followed by the sound up to its end, so the output is
    // interleaved as players expect
    media::CMemBuffBase<unsigned char> buffer;
    CAudioCopyAdapter adapter(m_host);
    const auto& audioInfo = *reader.GetAudioStreamInfo();
    const int64_t perBlock = SamplesPerBlockOf(reader);
    int64_t audioPosition = cut.sound.first;
    int64_t palette = reader.FindPaletteChange(cut.first + 1);
    for (int64_t frame = cut.first; frame <= cut.last;) {
        code = writer.CopyPaletteChanges(reader.GetVideoStream(), palette, frame);
        if (code != 0) {
            return code;
        }
        int64_t samples = 0;
        int64_t bytes = 0;
        code = reader.ReadSample(frame, samples, buffer, bytes);
        if (code != 0) {
            return code;
        }
        code = writer.WriteSamples(samples, buffer.GetData(), bytes, reader.IsKeyFrame(frame));
        if (code != 0) {
            return code;
        }
        frame += samples;
        if (cut.withAudio) {
            const int64_t until = frame > cut.last ? cut.sound.end
                                                   : FloorToBlock(AudioSampleOfFrame(frame, video, audioInfo), perBlock);
            code = writer.CopyAudioUntil(audioPosition, until, cut.sound.end, reader.GetAudioStream(), adapter);
            if (code != 0) {
                return code;
            }
        }
        // A stop pressed while the sound was copied: the display keeps what it showed.
        if (m_host.IsIdle()) {
            return 0;
        }
        m_host.SetProgress(Percent(static_cast<double>(frame - cut.first), static_cast<double>(cut.last - cut.first)));
        if (m_host.IsIdle()) {
            return 0;
        }
    }
    return 0;
}

namespace {

double Seconds(const CTime& t) { return static_cast<double>(t.num) / static_cast<double>(t.den); }

// A section as a stretch of the join: its frames, and its sound placed as the section's own
// output places it (a lead only where the sound starts after the first frame).
CAviJoinPart JoinPartOf(const media::CDecAVIAudio& reader, const CAviCut& cut)
{
    CAviJoinPart part;
    part.reader = &reader;
    part.firstFrame = cut.first;
    part.lastFrame = cut.last;
    part.progressFrom = cut.first;
    part.progressTo = cut.last + 1;
    // A section whose sound has ended gets silence under its frames, as a file without sound.
    part.withSound = cut.withAudio && cut.sound.first < cut.sound.end;
    if (part.withSound) {
        part.soundFirst = cut.sound.first;
        part.soundEnd = cut.sound.end;
        const CTime picture = SampleTime(cut.first, *reader.GetVideoStreamInfo());
        part.soundLead = std::max(0.0, Seconds(cut.sound.startTime) - Seconds(picture));
    }
    return part;
}

} // namespace

int CAviExtractOpe::RunSections(const std::wstring& input, const std::wstring& output,
                                const std::vector<std::pair<int64_t, int64_t>>& sections)
{
    if (NamesAnInput(output, {input})) {
        return media::kCannotCreateFile;
    }
    m_host.StartRun();
    auto& reader = m_state->reader;
    auto& writer = m_state->writer;
    int code = reader.Open(input);
    if (code == 0 && sections.empty()) {
        code = kSectionHoldsNoData;
    }
    // Every section is cut before anything is written: one without data is refused first.
    std::vector<CAviJoinPart> parts;
    int64_t soundStart = 0;
    for (size_t k = 0; code == 0 && k < sections.size(); ++k) {
        CAviCut cut;
        CCutPlan plan;
        code = FindAviCut(reader, sections[k].first, sections[k].second, false, cut, plan);
        if (code != 0) {
            break;
        }
        const CAviJoinPart next = JoinPartOf(reader, cut);
        if (!parts.empty() && next.firstFrame <= parts.back().lastFrame) {
            // Starting at a key frame inside the section before: one stretch, no frame twice.
            CAviJoinPart& before = parts.back();
            before.lastFrame = std::max(before.lastFrame, next.lastFrame);
            before.progressTo = before.lastFrame + 1;
            if (next.withSound && !before.withSound) {
                // Sound that begins only in the later section, as late after the stretch's start.
                const auto& video = *reader.GetVideoStreamInfo();
                before.withSound = true;
                before.soundFirst = next.soundFirst;
                before.soundLead = next.soundLead + Seconds(SampleTime(next.firstFrame, video)) -
                                   Seconds(SampleTime(before.firstFrame, video));
            }
            before.soundEnd = std::max(before.soundEnd, next.soundEnd);
            continue;
        }
        if (parts.empty()) {
            soundStart = cut.audioStart;
        }
        parts.push_back(next);
    }
    if (code == 0) {
        code = JoinAviParts(m_host, writer, output, parts, soundStart);
    }
    // A stop keeps what was written, a whole file, as every run does: the sections up to
    // the stop, the status line telling how far the output reaches.
    reader.Close();
    if (code != 0) {
        writer.Discard();
    } else {
        code = writer.Close();
    }
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    return code;
}

// ---- WAV -------------------------------------------------------------------------------

namespace {

// The data size the run tells the writer it is about to write, which lays out its headers by it.
int64_t WavCreateBytes(const media::CDecAVIAudio& reader, const CSoundSpan& span)
{
    // Fixed-size samples by their size; chunk samples at the largest chunk.
    const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
    const int64_t perSample = audio.dwSampleSize != 0 ? audio.dwSampleSize : audio.dwSuggestedBufferSize;
    return (span.end - span.first) * perSample;
}

int FindWavCut(const media::CDecAVIAudio& reader, int64_t fromMs, int64_t toMs, bool countFrames, CSoundSpan& span,
               CCutPlan& plan)
{
    if (IsRawAac(reader.GetAudioFormat())) {
        return kAacCannotBeWav;
    }
    if (!HasTimedSound(reader)) {
        return media::kStreamInfoFailed;   // no time base: the range cannot be found
    }
    const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
    const CTime realEnd = SoundEnd(reader);
    // The end as shown in whole milliseconds stands for the real end.
    const bool toEnd = toMs < 0 || toMs >= FloorMs(realEnd);
    fromMs = std::max<int64_t>(fromMs, 0);
    if ((!toEnd && fromMs > toMs) || SampleAt(MsTime(fromMs), audio) >= reader.GetAudioStart() + reader.GetAudioLength()) {
        return kSectionHoldsNoData;
    }
    span = FindSoundSpan(reader, MsTime(fromMs), toEnd ? std::nullopt : std::optional<CTime>(MsTime(toMs)), true,
                         countFrames);
    if (span.first >= span.end) {
        return kSectionHoldsNoData;
    }
    plan = {};
    plan.askedFromMs = fromMs;
    plan.askedToMs = toMs < 0 ? RoundMs(realEnd) : toMs;
    plan.startMs = RoundMs(span.startTime);
    plan.endMs = RoundMs(span.endTime);
    plan.start = CutStart::SoundFrameBefore;
    plan.streams.push_back({L"audio", span.units});
    const auto& fields = reader.GetAudioFormat()->Fields();
    plan.expectedBytes = (fields.wFormatTag == avifile::WAVE_FORMAT_PCM ? kWavPcmHeaderBytes
                                                                        : kWavHeaderBytes + Padded(fields.cbSize)) +
                         Padded(span.keepBytes >= 0 ? span.keepBytes
                                                    : StoredBytes(reader.GetAudioStream(), span.first, span.end)) +
                         media::CWaveFileACM::RoomFor64Bytes(WavCreateBytes(reader, span));
    return 0;
}

int PlanWav(const std::wstring& input, int64_t fromMs, int64_t toMs, bool countFrames, CCutPlan& plan)
{
    media::CDecWAV reader;
    int code = reader.Open(input);
    if (code == 0) {
        CSoundSpan span;
        code = FindWavCut(reader, fromMs, toMs, countFrames, span, plan);
    }
    reader.Close();
    return code;
}

// The end of a WAV run: the output completed, or dropped after a failure or where drop says
// so; the error shown, naming the input where reading failed (an output that could not be
// made or completed is named by the host's own account of the output's failure).
int EndWavRun(COpeHost& host, media::CDecWAV& reader, media::CWaveFileACM& writer, const std::wstring& input, int code,
              bool drop)
{
    if (code != 0 || drop) {
        writer.Discard();
    } else if (!writer.Close()) {
        code = kWriteFailed;   // the file could not be completed: it is not there
    }
    reader.Close();
    const bool outputFailed = code == kWavCannotCreate || code == kWriteFailed;
    host.ShowError(outputFailed ? std::wstring() : io::ForDisplay(input), code);
    host.FinishRun();
    return code;
}

// The sound's end time in seconds: the end of its last sample.
double SoundEndSeconds(const media::CDecWAV& reader)
{
    const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
    return static_cast<double>(audio.dwScale) *
           static_cast<double>(reader.GetAudioStart() + reader.GetAudioLength()) / audio.dwRate;
}

} // namespace

int OpenWavPlanner(const std::wstring& input, CPlanFunction& planner)
{
    int code = 0;
    const auto reader = OpenShared<media::CDecWAV>(input, code);
    if (!reader) {
        return code;
    }
    planner = [reader](int64_t fromMs, int64_t toMs, CCutPlan& plan) {
        CSoundSpan span;
        return FindWavCut(*reader, fromMs, toMs, true, span, plan);
    };
    return 0;
}

int PlanWavCut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    return PlanWav(input, fromMs, toMs, true, plan);
}

int PlanWavCutTimes(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    return PlanWav(input, fromMs, toMs, false, plan);
}

int CWavExtractOpe::ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end)
{
    start = {};
    end = {};
    media::CDecWAV reader;
    int code = reader.Open(input);
    std::wstring detail;
    if (code == 0) {
        code = RefuseAacInWav(reader, input, detail);
    }
    if (code != 0) {
        reader.Close();
        return code;
    }
    if (HasTimeBase(*reader.GetAudioStreamInfo())) {
        end = CFieldTime::FromSeconds(SoundEndSeconds(reader));
    }
    reader.Close();
    return 0;
}

int CWavExtractOpe::Run(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs)
{
    if (NamesAnInput(output, {input})) {
        return kWavCannotCreate;
    }
    m_host.StartRun();
    media::CDecWAV reader;
    media::CWaveFileACM writer;
    int code = reader.Open(input);
    CSoundSpan span;
    CCutPlan plan;
    if (code == 0) {
        code = FindWavCut(reader, fromMs, toMs, false, span, plan);
    }
    if (code == 0) {
        reader.SetAudioPosition(span.first);
        // Variable-rate frames: the section's own byte rate, which players and the fact
        // count take its duration from.
        const double seconds = static_cast<double>(span.endTime.num * span.startTime.den -
                                                   span.startTime.num * span.endTime.den) /
                               static_cast<double>(span.endTime.den * span.startTime.den);
        SetWavFormat(writer, *reader.GetAudioFormat(),
                     span.timedByFrames && seconds > 0 ? static_cast<double>(span.keepBytes) / seconds : 0);
        // A section that may pass 4 GiB is laid out so that it can become an RF64 file.
        if (!writer.Create(output, WavCreateBytes(reader, span))) {
            code = kWavCannotCreate;
        } else {
            // A byte stream of frames in larger samples keeps only the bytes of its frames.
            CWavCopyRange range;
            range.end = span.end;
            range.skipBytes = span.headBytes;
            range.keepBytes = span.keepBytes;
            range.chunkBytes = static_cast<int64_t>(kWavChunk);
            code = CopyWavSound(reader, writer, range, [&](int64_t before, int64_t) {
                if (m_host.IsIdle()) {
                    return false;
                }
                m_host.SetProgress(Percent(static_cast<double>(before - span.first),
                                           static_cast<double>(span.end - span.first)));
                return true;
            });
        }
    }
    return EndWavRun(m_host, reader, writer, input, code, false);
}

namespace {

// Where a sound span starts and ends, in bytes of the stream from its sample 0.
int64_t SpanStartByte(const CSoundSpan& span, int64_t sampleBytes) { return span.first * sampleBytes + span.headBytes; }

// Makes span start no earlier than before ends: two sections that touch share the block or
// frame at their seam, which the join writes once.
void FollowOn(const CSoundSpan& before, CSoundSpan& span, int64_t sampleBytes)
{
    if (span.keepBytes < 0 || before.keepBytes < 0 || sampleBytes <= 0) {
        span.first = std::min(std::max(span.first, before.end), span.end);
        return;
    }
    const int64_t beforeEnd = SpanStartByte(before, sampleBytes) + before.keepBytes;
    const int64_t start = SpanStartByte(span, sampleBytes);
    if (start >= beforeEnd) {
        return;
    }
    const int64_t end = start + span.keepBytes;
    span.first = beforeEnd / sampleBytes;
    span.headBytes = beforeEnd - span.first * sampleBytes;
    span.keepBytes = std::max<int64_t>(0, end - beforeEnd);
    if (span.keepBytes == 0) {
        span.end = span.first;
    }
}

} // namespace

int CWavExtractOpe::RunSections(const std::wstring& input, const std::wstring& output,
                                const std::vector<std::pair<int64_t, int64_t>>& sections)
{
    if (NamesAnInput(output, {input})) {
        return kWavCannotCreate;
    }
    m_host.StartRun();
    media::CDecWAV reader;
    media::CWaveFileACM writer;
    int code = reader.Open(input);
    if (code == 0 && sections.empty()) {
        code = kSectionHoldsNoData;
    }
    // Every section is cut before anything is written: one without data is refused first.
    std::vector<CSoundSpan> spans;
    for (size_t k = 0; code == 0 && k < sections.size(); ++k) {
        CSoundSpan span;
        CCutPlan plan;
        code = FindWavCut(reader, sections[k].first, sections[k].second, false, span, plan);
        if (code == 0 && !spans.empty()) {
            FollowOn(spans.back(), span, reader.GetAudioStreamInfo()->dwSampleSize);
        }
        if (code == 0 && span.first < span.end) {
            spans.push_back(span);
        }
    }
    if (code == 0) {
        const auto& info = *reader.GetAudioStreamInfo();
        const int64_t perSample = info.dwSampleSize != 0 ? info.dwSampleSize : info.dwSuggestedBufferSize;
        int64_t samples = 0;
        for (const CSoundSpan& span : spans) {
            samples += span.end - span.first;
        }
        writer.SetFormat(reader.GetAudioFormat());
        // A join that may pass 4 GiB is laid out so that it can become an RF64 file.
        code = writer.Create(output, samples * perSample) ? 0 : kWavCannotCreate;
        int64_t done = 0;
        for (size_t k = 0; code == 0 && k < spans.size() && !m_host.IsIdle(); ++k) {
            const CSoundSpan& span = spans[k];
            reader.SetAudioPosition(span.first);
            CWavCopyRange range;
            range.end = span.end;
            range.skipBytes = span.headBytes;
            range.keepBytes = span.keepBytes;
            range.moreFollows = k + 1 < spans.size();
            range.chunkBytes = static_cast<int64_t>(kWavChunk);
            code = CopyWavSound(reader, writer, range, [&](int64_t, int64_t after) {
                if (m_host.IsIdle()) {
                    return false;
                }
                m_host.SetProgress(Percent(static_cast<double>(done + after - span.first), static_cast<double>(samples)));
                return true;
            });
            done += span.end - span.first;
        }
    }
    return EndWavRun(m_host, reader, writer, input, code, false);
}

} // namespace clipwerk::ops
