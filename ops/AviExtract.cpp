#include "AviExtract.h"

#include "AacSound.h"
#include "AudioCopyAdapter.h"
#include "avi/AviErrors.h"
#include "AviTime.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "OpsCommon.h"
#include "io/FileIo.h"
#include "SoundFrames.h"
#include "WavCopy.h"
#include "avi/WaveFileACM.h"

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

// What samples [first, end) of a stream take in an AVI file, stored chunk by stored chunk
// (the copy keeps the source's chunks): their bytes, padding and chunk overhead.
int64_t StoredChunkBytes(const avifile::PAVISTREAM& stream, int64_t first, int64_t end)
{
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

// ---- the AVI cut ---------------------------------------------------------------------

struct CAviCut {
    int64_t first = 0;          // the first frame copied: a key frame, or the video's first frame
    int64_t last = -1;          // the last frame copied
    bool withAudio = false;
    CSoundSpan sound;
    uint32_t audioStart = 0;    // the output sound's dwStart
};

int FindAviCut(const media::CDecAVIAudio& reader, int64_t fromMs, int64_t toMs, bool countFrames, CAviCut& cut,
               CCutPlan& plan)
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
    reader.ReadVideoFormat(format);
    int64_t bytes = kAviFileBytes + kAviStreamBytes + Padded(static_cast<int64_t>(format.size()));
    bytes += StoredChunkBytes(reader.GetVideoStream(), cut.first, cut.last + 1);
    if (reader.HasAudio()) {
        plan.streams.push_back({L"audio", cut.withAudio ? cut.sound.units : 0});
        const auto* sound = reader.GetAudioFormat();
        bytes += kAviStreamBytes + Padded(sound != nullptr ? static_cast<int64_t>(sound->Size()) : 0);
        if (cut.withAudio) {
            bytes += StoredChunkBytes(reader.GetAudioStream(), cut.sound.first, cut.sound.end);
        }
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

} // namespace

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
    // The output's streams, from the reader's headers and formats
    std::vector<uint8_t> format;
    code = reader.ReadVideoFormat(format);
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
    for (int64_t frame = cut.first; frame <= cut.last;) {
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

// ---- WAV -------------------------------------------------------------------------------

namespace {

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
                                                    : StoredBytes(reader.GetAudioStream(), span.first, span.end));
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

// The sound's end time in seconds: the end of its last sample.
double SoundEndSeconds(const media::CDecWAV& reader)
{
    const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
    return static_cast<double>(audio.dwScale) *
           static_cast<double>(reader.GetAudioStart() + reader.GetAudioLength()) / audio.dwRate;
}

} // namespace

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
        // Fixed-size samples are read by the byte count of the range; chunk samples one
        // stored chunk at a time, whatever their size.
        const int64_t sampleBytes = reader.GetAudioStreamInfo()->dwSampleSize;
        reader.SetAudioPosition(span.first);
        // Variable-rate frames: the section's own byte rate, which players and the fact
        // count take its duration from.
        const double seconds = static_cast<double>(span.endTime.num * span.startTime.den -
                                                   span.startTime.num * span.endTime.den) /
                               static_cast<double>(span.endTime.den * span.startTime.den);
        SetWavFormat(writer, *reader.GetAudioFormat(),
                     span.timedByFrames && seconds > 0 ? static_cast<double>(span.keepBytes) / seconds : 0);
        // A section that may pass 4 GiB is laid out so that it can become an RF64 file.
        const int64_t perSample = sampleBytes != 0 ? sampleBytes : reader.GetAudioStreamInfo()->dwSuggestedBufferSize;
        if (!writer.Create(output, (span.end - span.first) * perSample)) {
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
    if (code != 0) {
        writer.Discard();
    } else if (!writer.Close()) {
        code = kWriteFailed;   // the file could not be completed: it is not there
    }
    reader.Close();
    // The input names what went wrong with reading; an output that could not be made or
    // completed is named by the host's own account of the output's failure.
    const bool outputFailed = code == kWavCannotCreate || code == kWriteFailed;
    m_host.ShowError(outputFailed ? std::wstring() : io::ForDisplay(input), code);
    m_host.FinishRun();
    return code;
}

} // namespace clipwerk::ops
