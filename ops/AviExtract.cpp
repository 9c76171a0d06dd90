#include "AviExtract.h"

#include "AudioCopyAdapter.h"
#include "AviErrors.h"
#include "DecAVIAudio.h"
#include "DecWAV.h"
#include "EncAVIAudio.h"
#include "OpsCommon.h"
#include "WaveFileACM.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace clipwerk::ops {

namespace {
constexpr int kWavCannotCreate = 1;      // shown with the catalogue's default text
constexpr int kWriteFailed = 502;        // "Output error"
constexpr size_t kWavChunk = 400000;

// A double truncated toward zero into a frame or sample number; values beyond any file
// (or not numbers) become a huge number that the clamps below take care of.
int64_t Trunc(double v)
{
    if (!(v > -9.0e18 && v < 9.0e18)) {
        return v < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
    }
    return static_cast<int64_t>(v);
}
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
    // 1.-3. the output's streams, from the reader's headers and formats
    std::vector<uint8_t> format;
    int code = reader.ReadVideoFormat(format);
    if (code != 0) {
        return code;
    }
    code = writer.OpenVideo(output, *reader.GetVideoStreamInfo(), format.data(), static_cast<int64_t>(format.size()));
    if (code != 0) {
        return code;
    }
    if (reader.HasAudio()) {
        code = writer.OpenAudio(L"", reader.GetAudioFormat(), *reader.GetAudioStreamInfo());
        if (code != 0) {
            return code;
        }
    }
    // 4.-5. the frames of the range, with the frame rate known since the input was chosen
    const int64_t length = reader.GetLength();
    int64_t end = Trunc(endField.Seconds() * m_frameRate + 0.5);
    if (end >= length - 1) {
        end = length - 1;
    }
    int64_t start = Trunc(startField.Seconds() * m_frameRate + 0.5);
    // 6. the section begins at the first key frame at or after the start (or at frame 0)
    if (start < end) {
        while (start != 0 && !reader.IsKeyFrame(start)) {
            if (++start == end) {
                break;
            }
        }
    }
    // 7. show the start actually used
    const double rate = reader.GetFrameRate();
    if (rate > 0) {
        startField = CFieldTime::FromSeconds(static_cast<double>(start) / rate);
    }
    // 8. the frames
    media::CMemBuffBase<unsigned char> buffer;
    for (int64_t frame = start; frame <= end;) {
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
        m_host.SetProgress(Percent(static_cast<double>(frame - start), static_cast<double>(end - start)));
        if (m_host.IsIdle()) {
            return 0;
        }
    }
    // 9. a stop
    if (m_host.IsIdle()) {
        return 0;
    }
    // 10. the sound from the start of the first frame copied to the end of the last
    if (reader.HasAudio()) {
        const auto* video = reader.GetVideoStreamInfo();
        const auto* audio = reader.GetAudioStreamInfo();
        if (video->dwRate == 0 || audio->dwScale == 0) {
            return 0;
        }
        const double perFrame = static_cast<double>(video->dwScale) * audio->dwRate / video->dwRate / audio->dwScale;
        const int64_t audioFirst = Trunc(static_cast<double>(start) * perFrame);
        const int64_t audioEnd = Trunc(static_cast<double>(end + 1) * perFrame);
        CAudioCopyAdapter adapter(m_host);
        return writer.CopyAudio(audioFirst, audioEnd, reader.GetAudioStream(), adapter);
    }
    return 0;
}

// ---- WAV -------------------------------------------------------------------------------

int CWavExtractOpe::ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end)
{
    start = {};
    end = {};
    media::CDecWAV reader;
    const int code = reader.Open(input);
    if (code != 0) {
        return code;
    }
    const media::CAudioFormatBlock* format = reader.GetAudioFormat();
    if (format != nullptr && format->Fields().nAvgBytesPerSec != 0) {
        const double duration = static_cast<double>(format->Fields().nBlockAlign) *
                                static_cast<double>(reader.GetAudioLength()) / format->Fields().nAvgBytesPerSec;
        end = CFieldTime::FromSeconds(duration);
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
    if (code == 0 && (format == nullptr || format->Fields().nBlockAlign == 0)) {
        code = media::kStreamInfoFailed;   // no block size: the range cannot be found
    }
    if (code == 0) {
        const double avg = format->Fields().nAvgBytesPerSec;
        const double align = format->Fields().nBlockAlign;
        const int64_t endSample = Trunc(endField.Seconds() * avg / align);
        const int64_t startSample = Trunc(avg * startField.Seconds() / align);
        reader.SetAudioPosition(startSample);
        writer.SetFormat(format);
        if (!writer.Create(output)) {
            code = kWavCannotCreate;
        } else {
            std::vector<uint8_t> buffer(kWavChunk);
            while (reader.GetAudioPosition() < endSample) {
                const int64_t before = reader.GetAudioPosition();
                int64_t bytes = std::min<int64_t>((endSample - before) * format->Fields().nBlockAlign,
                                                  static_cast<int64_t>(kWavChunk));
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
    m_host.ShowError(input, code);
    m_host.FinishRun();
    return code;
}

} // namespace clipwerk::ops
