#include "AviExtract.h"

#include "AudioCopyAdapter.h"
#include "avi/AviErrors.h"
#include "AviTime.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "OpsCommon.h"
#include "io/FileIo.h"
#include "avi/WaveFileACM.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace clipwerk::ops {

namespace {
constexpr int kWavCannotCreate = 1;      // shown with the catalogue's default text
constexpr int kWriteFailed = 502;        // "Output error"
constexpr size_t kWavChunk = 400000;

} // namespace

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

int CAviExtractOpe::Run(const std::wstring& input, const std::wstring& output, CFieldTime& start,
                        const CFieldTime& end)
{
    if (NamesAnInput(output, {input})) {
        return media::kCannotCreateFile;
    }
    m_host.StartRun();
    int code = m_state->reader.Open(input);
    if (code == 0) {
        code = Extract(output, start, end);
    }
    m_state->reader.Close();
    // A failed extraction drops its file, so the output name keeps what it had.
    if (code != 0) {
        m_state->writer.Discard();
    } else {
        code = m_state->writer.Close();
    }
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    return code;
}

int CAviExtractOpe::Extract(const std::wstring& output, CFieldTime& startField, const CFieldTime& endField)
{
    auto& reader = m_state->reader;
    auto& writer = m_state->writer;
    // The range first: the output's sound header depends on where the section starts.
    const Range range = FindRange(startField, endField);
    // The output's streams, from the reader's headers and formats
    std::vector<uint8_t> format;
    int code = reader.ReadVideoFormat(format);
    if (code != 0) {
        return code;
    }
    code = writer.OpenVideo(output, *reader.GetVideoStreamInfo(), format.data(), static_cast<int64_t>(format.size()));
    if (code != 0) {
        return code;
    }
    const avifile::AVISTREAMINFO& video = *reader.GetVideoStreamInfo();
    const bool withAudio = reader.HasAudio() && HasTimeBase(video) && HasTimeBase(*reader.GetAudioStreamInfo());
    // The sound from the start of the first frame copied to the end of the last. Sound that
    // starts late in the source (dwStart) starts as late after the first frame here.
    int64_t audioPosition = 0;
    int64_t audioEnd = 0;
    const int64_t perBlock = SamplesPerBlockOf(reader);
    if (reader.HasAudio()) {
        avifile::AVISTREAMINFO audio = *reader.GetAudioStreamInfo();
        if (withAudio) {
            const int64_t wanted = FloorToBlock(AudioSampleOfFrame(range.start, video, audio), perBlock);
            audioEnd = FloorToBlock(AudioSampleOfFrame(range.end + 1, video, audio), perBlock);
            audioPosition = std::max(wanted, reader.GetAudioStart());
            const int64_t videoStart = AudioSampleOfFrame(reader.GetStart(), video, audio);
            const int64_t placed = audioPosition < audioEnd ? audioPosition - wanted + videoStart : 0;
            audio.dwStart = static_cast<uint32_t>(std::clamp<int64_t>(placed, 0, UINT32_MAX));
        }
        code = writer.OpenAudio(L"", reader.GetAudioFormat(), audio);
        if (code != 0) {
            return code;
        }
    }
    // The fields show where the section really starts (a key frame), not what was typed
    const double rate = reader.GetFrameRate();
    if (rate > 0) {
        startField = CFieldTime::FromSeconds(static_cast<double>(range.start) / rate);
    }
    // The frames, each followed by the sound up to its end, so the output is
    // interleaved as players expect
    media::CMemBuffBase<unsigned char> buffer;
    CAudioCopyAdapter adapter(m_host);
    const auto& audioInfo = *reader.GetAudioStreamInfo();
    for (int64_t frame = range.start; frame <= range.end;) {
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
        if (withAudio) {
            const int64_t until =
                frame > range.end ? audioEnd : FloorToBlock(AudioSampleOfFrame(frame, video, audioInfo), perBlock);
            code = writer.CopyAudioUntil(audioPosition, until, audioEnd, reader.GetAudioStream(), adapter);
            if (code != 0) {
                return code;
            }
        }
        // A stop pressed while the sound was copied: the display keeps what it showed.
        if (m_host.IsIdle()) {
            return 0;
        }
        m_host.SetProgress(Percent(static_cast<double>(frame - range.start), static_cast<double>(range.end - range.start)));
        if (m_host.IsIdle()) {
            return 0;
        }
    }
    return 0;
}

CAviExtractOpe::Range CAviExtractOpe::FindRange(const CFieldTime& startField, const CFieldTime& endField)
{
    auto& reader = m_state->reader;
    // The frames of the range, with the frame rate known since the input was chosen
    const int64_t length = reader.GetLength();
    int64_t end = TruncToSample(endField.Seconds() * m_frameRate + 0.5);
    if (end >= length - 1) {
        end = length - 1;
    }
    const int64_t requested = TruncToSample(startField.Seconds() * m_frameRate + 0.5);
    int64_t start = requested;
    // The section begins at the first key frame at or after the start (frame 0 stays)
    // that lies inside the range: one that starts no later than the end time. Without one,
    // it begins at the key frame before the start, so the output decodes from its first
    // frame and still covers the range; a lone non-key frame, or only the frame after the
    // end time, would not.
    if (start != 0 && start <= end) {
        const int64_t lastInside = std::min(end, TruncToSample(endField.Seconds() * m_frameRate + 1e-6));
        while (start <= lastInside && !reader.IsKeyFrame(start)) {
            ++start;
        }
        if (start > lastInside) {
            start = PrecedingKeyFrame(requested);
        }
    }
    return {start, end};
}

int64_t CAviExtractOpe::PrecedingKeyFrame(int64_t frame)
{
    auto& reader = m_state->reader;
    const int64_t key = avifile::AVIStreamFindSample(reader.GetVideoStream(), frame, avifile::FIND_KEY | avifile::FIND_PREV);
    return key >= 0 ? key : reader.GetStart();
}

// ---- WAV -------------------------------------------------------------------------------

namespace {
// The sound's end time in seconds: the end of its last sample.
double SoundEndSeconds(const media::CDecWAV& reader)
{
    const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
    return static_cast<double>(audio.dwScale) *
           static_cast<double>(reader.GetAudioStart() + reader.GetAudioLength()) / audio.dwRate;
}

int64_t TotalMilliseconds(const CFieldTime& t)
{
    return ((int64_t{t.hours} * 60 + t.minutes) * 60 + t.seconds) * 1000 + t.milliseconds;
}
} // namespace

int CWavExtractOpe::ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end)
{
    start = {};
    end = {};
    media::CDecWAV reader;
    const int code = reader.Open(input);
    if (code != 0) {
        return code;
    }
    if (HasTimeBase(*reader.GetAudioStreamInfo())) {
        end = CFieldTime::FromSeconds(SoundEndSeconds(reader));
    }
    reader.Close();
    return 0;
}

int CWavExtractOpe::Run(const std::wstring& input, const std::wstring& output, const CFieldTime& startField,
                        const CFieldTime& endField)
{
    if (NamesAnInput(output, {input})) {
        return kWavCannotCreate;
    }
    m_host.StartRun();
    media::CDecWAV reader;
    media::CWaveFileACM writer;
    int code = reader.Open(input);
    const media::CAudioFormatBlock* format = code == 0 ? reader.GetAudioFormat() : nullptr;
    if (code == 0 && (format == nullptr || !HasTimeBase(*reader.GetAudioStreamInfo()))) {
        code = media::kStreamInfoFailed;   // no time base: the range cannot be found
    }
    if (code == 0) {
        // Sample numbers from the stream's rate and scale: for WAV files and PCM those are
        // the byte rate and the block size; for sound stored one compressed frame per chunk
        // a sample is a chunk.
        const avifile::AVISTREAMINFO& audio = *reader.GetAudioStreamInfo();
        const double rate = audio.dwRate;
        const double scale = audio.dwScale;
        const int64_t soundStart = reader.GetAudioStart();
        const int64_t soundEnd = soundStart + reader.GetAudioLength();
        const int64_t perBlock = SamplesPerBlock(audio, format->Fields().nBlockAlign);
        int64_t endSample = FloorToBlock(TruncToSample(endField.Seconds() * rate / scale), perBlock);
        // An end at the sound's end as the fields show it (in whole milliseconds) is the end
        // of the sound itself, not a millisecond short of it.
        if (TotalMilliseconds(endField) >= TotalMilliseconds(CFieldTime::FromSeconds(SoundEndSeconds(reader)))) {
            endSample = std::max(endSample, soundEnd);
        }
        // Before its first sample the stream holds nothing to read.
        const int64_t startSample =
            std::max(FloorToBlock(TruncToSample(rate * startField.Seconds() / scale), perBlock), soundStart);
        // Fixed-size samples are read by the byte count of the range; chunk samples one
        // stored chunk at a time, whatever their size.
        const int64_t sampleBytes = audio.dwSampleSize;
        reader.SetAudioPosition(startSample);
        writer.SetFormat(format);
        if (!writer.Create(output)) {
            code = kWavCannotCreate;
        } else {
            std::vector<uint8_t> buffer(kWavChunk);
            while (reader.GetAudioPosition() < endSample) {
                const int64_t before = reader.GetAudioPosition();
                int64_t bytes = sampleBytes > 0 ? std::min<int64_t>((endSample - before) * sampleBytes,
                                                                    static_cast<int64_t>(kWavChunk))
                                                : static_cast<int64_t>(kWavChunk);
                int64_t samples = 0;
                if (reader.ReadAudio(samples, buffer.data(), bytes) != 0) {
                    code = media::kStreamReadFailed;
                    break;
                }
                if (bytes < 1) {
                    break;
                }
                if (writer.WriteRaw(buffer.data(), bytes) <= 0) {
                    code = kWriteFailed;
                    break;
                }
                if (m_host.IsIdle()) {
                    break;
                }
                m_host.SetProgress(Percent(static_cast<double>(before - startSample),
                                           static_cast<double>(endSample - startSample)));
            }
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
