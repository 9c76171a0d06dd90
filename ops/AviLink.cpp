#include "AviLink.h"

#include "AudioCopyAdapter.h"
#include "avi/AviErrors.h"
#include "AviTime.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "OpsCommon.h"
#include "avi/WaveFileACM.h"

#include <algorithm>
#include <cstring>

namespace clipwerk::ops {

using media::CDecAVIAudio;
using media::CDecWAV;

namespace {
constexpr int kWavCannotCreate = -5;
constexpr int kWriteFailed = 502;        // "Output error"
constexpr size_t kWavChunk = 48000;

bool SameAudioFormat(const media::CAudioFormatBlock* a, const media::CAudioFormatBlock* b)
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return a->Size() == b->Size() && std::memcmp(a->Data(), b->Data(), a->Size()) == 0;
}

// (done ÷ total + index) × 100 ÷ count, with an empty file counting as not started.
double ListProgress(double done, double total, size_t index, size_t count)
{
    const double part = total > 0 ? done / total : 0.0;
    return (part + static_cast<double>(index)) * 100.0 / static_cast<double>(count);
}
} // namespace

// ---- AVI -------------------------------------------------------------------------------

struct CAviLinkerOpe::State {
    std::vector<std::unique_ptr<CDecAVIAudio>> readers;
    media::CEncAVIAudio writer;
};

CAviLinkerOpe::CAviLinkerOpe(COpeHost& host) : m_host(host), m_state(std::make_unique<State>()) {}
CAviLinkerOpe::~CAviLinkerOpe() = default;

int CAviLinkerOpe::Run(const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    if (inputs.empty()) {
        return 0;
    }
    if (NamesAnInput(output, inputs)) {
        return media::kCannotCreateFile;
    }
    m_host.StartRun();
    int code = OpenAll(inputs);
    if (code == 0) {
        code = Copy(output);
    }
    for (auto& reader : m_state->readers) {
        reader->Close();
    }
    // Closing completes the file; one that cannot be completed is a failed run. A failed
    // connection drops its file, so the output name keeps what it had.
    if (code != 0) {
        m_state->writer.Discard();
    } else {
        code = m_state->writer.Close();
    }
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    return code;
}

int CAviLinkerOpe::OpenAll(const std::vector<std::wstring>& inputs)
{
    // One reader per entry, however long the list.
    auto& readers = m_state->readers;
    while (readers.size() < inputs.size()) {
        readers.push_back(std::make_unique<CDecAVIAudio>());
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const int code = readers[i]->Open(inputs[i]);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

int CAviLinkerOpe::Copy(const std::wstring& output)
{
    auto& readers = m_state->readers;
    auto& writer = m_state->writer;
    CDecAVIAudio& first = *readers[0];
    std::vector<uint8_t> format;
    int code = first.ReadVideoFormat(format);
    if (code != 0) {
        return code;
    }
    code = writer.OpenVideo(output, *first.GetVideoStreamInfo(), format.data(), static_cast<int64_t>(format.size()));
    if (code != 0) {
        return code;
    }
    const bool outputHasAudio = first.HasAudio();
    if (outputHasAudio) {
        // The output's sound starts where the first file's does: at its first sample, or
        // at the sample of its first frame, whichever is later.
        avifile::AVISTREAMINFO audio = *first.GetAudioStreamInfo();
        audio.dwStart = static_cast<uint32_t>(std::clamp<int64_t>(FirstAudioSample(first), 0, UINT32_MAX));
        code = writer.OpenAudio(L"", first.GetAudioFormat(), audio);
        if (code != 0) {
            return code;
        }
    }
    media::CMemBuffBase<unsigned char> buffer;
    CAudioCopyAdapter adapter(m_host);
    const size_t count = readers.size();
    for (size_t i = 0; i < count; ++i) {
        CDecAVIAudio& reader = *readers[i];
        // Every frame of file i, each followed by its sound up to the frame's end (in the
        // file's own time), so that the output is interleaved; the sound runs from the
        // sample that belongs to the first frame to the end of the file's sound.
        const int64_t firstFrame = reader.GetStart();
        const int64_t last = reader.GetLength() - 1;
        const bool withAudio = reader.HasAudio() && outputHasAudio;
        const auto& video = *reader.GetVideoStreamInfo();
        const auto& audio = *reader.GetAudioStreamInfo();
        const bool timed = withAudio && HasTimeBase(video) && HasTimeBase(audio);
        const int64_t perBlock = SamplesPerBlockOf(reader);
        int64_t audioPosition = withAudio ? FirstAudioSample(reader) : 0;
        const int64_t audioEnd = withAudio ? reader.GetAudioStart() + reader.GetAudioLength() : 0;
        for (int64_t frame = firstFrame; frame <= last;) {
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
            if (timed && frame <= last) {
                const int64_t until = FloorToBlock(AudioSampleOfFrame(frame, video, audio), perBlock);
                code = writer.CopyAudioUntil(audioPosition, until, audioEnd, reader.GetAudioStream(), adapter);
                if (code != 0) {
                    return code;
                }
            }
            // A stop pressed while the sound was copied: the display keeps what it showed.
            if (m_host.IsIdle()) {
                return 0;
            }
            m_host.SetProgress(ListProgress(static_cast<double>(frame), static_cast<double>(last), i, count));
            if (m_host.IsIdle()) {
                return 0;
            }
        }
        // What is left of its sound after its last frame.
        if (withAudio) {
            code = writer.CopyAudioUntil(audioPosition, audioEnd, audioEnd, reader.GetAudioStream(), adapter);
            if (code != 0) {
                return code;
            }
            if (m_host.IsIdle()) {
                return 0;
            }
        }
    }
    return 0;
}

int64_t CAviLinkerOpe::FirstAudioSample(const CDecAVIAudio& reader)
{
    const auto* video = reader.GetVideoStreamInfo();
    const auto* audio = reader.GetAudioStreamInfo();
    return std::max(FloorToBlock(AudioSampleOfFrame(reader.GetStart(), *video, *audio), SamplesPerBlockOf(reader)),
                    reader.GetAudioStart());
}

std::vector<size_t> CAviLinkerOpe::FormatMismatches(const std::vector<std::wstring>& inputs)
{
    std::vector<size_t> differing;
    CDecAVIAudio first;
    std::vector<uint8_t> firstFormat;
    if (inputs.empty() || first.Open(inputs[0]) != 0 || first.ReadVideoFormat(firstFormat) != 0) {
        return differing;
    }
    for (size_t i = 1; i < inputs.size(); ++i) {
        CDecAVIAudio other;
        std::vector<uint8_t> format;
        if (other.Open(inputs[i]) != 0 || other.ReadVideoFormat(format) != 0) {
            continue;
        }
        const auto* a = first.GetVideoStreamInfo();
        const auto* b = other.GetVideoStreamInfo();
        const bool sameVideo = format == firstFormat && a->fccHandler == b->fccHandler &&
                               uint64_t{a->dwRate} * b->dwScale == uint64_t{b->dwRate} * a->dwScale;
        const bool sameAudio = first.HasAudio() == other.HasAudio() &&
                               (!first.HasAudio() || SameAudioFormat(first.GetAudioFormat(), other.GetAudioFormat()));
        if (!sameVideo || !sameAudio) {
            differing.push_back(i);
        }
    }
    return differing;
}

// ---- WAV -------------------------------------------------------------------------------

struct CWavLinkerOpe::State {
    std::vector<std::unique_ptr<CDecWAV>> readers;
};

CWavLinkerOpe::CWavLinkerOpe(COpeHost& host) : m_host(host), m_state(std::make_unique<State>()) {}
CWavLinkerOpe::~CWavLinkerOpe() = default;

int CWavLinkerOpe::Run(const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    if (inputs.empty()) {
        return 0;
    }
    if (NamesAnInput(output, inputs)) {
        return kWavCannotCreate;
    }
    m_host.StartRun();
    auto& readers = m_state->readers;
    while (readers.size() < inputs.size()) {
        readers.push_back(std::make_unique<CDecWAV>());
    }
    int code = 0;
    for (size_t i = 0; code == 0 && i < inputs.size(); ++i) {
        code = readers[i]->Open(inputs[i]);
    }
    if (code == 0) {
        code = Copy(output);
    }
    for (auto& reader : readers) {
        reader->Close();
    }
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    return code;
}

int CWavLinkerOpe::Copy(const std::wstring& output)
{
    auto& readers = m_state->readers;
    media::CWaveFileACM writer;
    writer.SetFormat(readers[0]->GetAudioFormat());
    if (!writer.Create(output)) {
        return kWavCannotCreate;
    }
    std::vector<uint8_t> buffer(kWavChunk);
    const size_t count = readers.size();
    int code = 0;
    for (size_t i = 0; code == 0 && i < count && !m_host.IsIdle(); ++i) {
        CDecWAV& reader = *readers[i];
        const int64_t base = reader.GetAudioStart();
        const int64_t end = base + reader.GetAudioLength();
        // Fixed-size samples are read by the byte count of what is left; sound stored one
        // compressed frame per chunk (dwSampleSize 0) one chunk at a time, whatever its size.
        const int64_t sampleBytes = reader.GetAudioStreamInfo()->dwSampleSize;
        // The sound of a file starts at its first sample, which need not be sample 0.
        reader.SetAudioPosition(base);
        int64_t position = base;
        while (reader.GetAudioPosition() < end) {
            int64_t bytes = sampleBytes > 0 ? std::min<int64_t>((end - reader.GetAudioPosition()) * sampleBytes,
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
            position += samples;
            m_host.SetProgress(ListProgress(static_cast<double>(position), static_cast<double>(end), i, count));
            if (m_host.IsIdle()) {
                break;
            }
        }
    }
    // A failed run drops its file; a file that cannot be completed is a failed run.
    if (code != 0) {
        writer.Discard();
    } else if (!writer.Close()) {
        code = kWriteFailed;
    }
    return code;
}

std::vector<size_t> CWavLinkerOpe::FormatMismatches(const std::vector<std::wstring>& inputs)
{
    std::vector<size_t> differing;
    CDecWAV first;
    if (inputs.empty() || first.Open(inputs[0]) != 0) {
        return differing;
    }
    for (size_t i = 1; i < inputs.size(); ++i) {
        CDecWAV other;
        if (other.Open(inputs[i]) == 0 && !SameAudioFormat(first.GetAudioFormat(), other.GetAudioFormat())) {
            differing.push_back(i);
        }
    }
    return differing;
}

} // namespace clipwerk::ops
