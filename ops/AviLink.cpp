#include "AviLink.h"

#include "AacSound.h"
#include "AudioCopyAdapter.h"
#include "avi/AviErrors.h"
#include "AviTime.h"
#include "CutPlan.h"
#include "JoinCheck.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "OpsCommon.h"
#include "SoundFrames.h"
#include "SoundFrames.h"
#include "avi/WaveFileACM.h"
#include "WavCopy.h"
#include "acm/AudioFrames.h"
#include "acm/Silence.h"
#include "core/Texts.h"
#include "io/Endian.h"
#include "io/FileIo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace clipwerk::ops {

using media::CDecAVIAudio;
using media::CDecWAV;

namespace {
constexpr int kWavCannotCreate = -5;
constexpr int kWriteFailed = 502;        // "Output error"
constexpr int64_t kWavChunk = 48000;

// (done ÷ total + index) × 100 ÷ count, with an empty file counting as not started.
double ListProgress(double done, double total, size_t index, size_t count)
{
    const double part = total > 0 ? done / total : 0.0;
    return (part + static_cast<double>(index)) * 100.0 / static_cast<double>(count);
}

// MPEG audio stored as a byte stream (dwSampleSize 1), as some writers store CBR MP3.
bool IsMpegBytes(const CDecAVIAudio& reader)
{
    const media::CAudioFormatBlock* format = reader.GetAudioFormat();
    return reader.HasAudio() && format != nullptr && reader.GetAudioStreamInfo()->dwSampleSize == 1 &&
           acm::FrameCodecOfTag(format->Fields().wFormatTag) == acm::FrameCodec::Mpeg;
}

// The first frame header in the first few kilobytes of a sound stream.
bool FirstFrameOf(const avifile::PAVISTREAM& stream, acm::CAudioFrame& frame)
{
    constexpr int64_t kSearch = 8192;
    std::vector<uint8_t> bytes(kSearch);
    int64_t got = 0;
    int64_t samples = 0;
    if (!stream || avifile::AVIStreamRead(stream, avifile::AVIStreamStart(stream), kSearch, bytes.data(), kSearch, &got,
                                          &samples) != avifile::AVIERR_OK ||
        got <= 0) {
        return false;
    }
    return acm::FindAudioFrame(bytes.data(), static_cast<size_t>(got), 0, acm::FrameCodec::Mpeg, frame) >= 0 &&
           frame.samples != 0 && frame.sampleRate != 0;
}

// The output's sound clock, and the silence that keeps each part's sound on its picture:
// AVI sound carries no times, so a part whose sound is missing or shorter than its
// picture would pull every later part's sound early. Silence is built in the stored
// format where that needs no encoder; elsewhere the run says once that it could not.
class CJoinedSound {
public:
    CJoinedSound(media::CEncAVIAudio& writer, const avifile::AVISTREAMINFO& header,
                 const media::CAudioFormatBlock* format, const avifile::PAVISTREAM& firstStream)
        : m_writer(writer), m_header(header), m_format(format), m_firstStream(firstStream)
    {
    }

    bool HasTimeBase() const { return m_format != nullptr && ops::HasTimeBase(m_header); }

    // Where the sound written so far ends, in seconds of the output.
    double End() const
    {
        return static_cast<double>(int64_t{m_header.dwStart} + m_writer.GetAudioPosition()) * m_header.dwScale /
               m_header.dwRate;
    }

    // The samples of a part's sound (its header given) that fit between the end of the
    // sound written and bound: whole chunks of sound stored a frame per chunk, whole blocks
    // otherwise, each kept when most of it lies before bound.
    int64_t SamplesBefore(double bound, const avifile::AVISTREAMINFO& part, int64_t perBlock) const
    {
        if (!std::isfinite(bound) || !ops::HasTimeBase(part)) {
            return INT64_MAX / 4;
        }
        const double room = (bound - End()) * part.dwRate / part.dwScale;
        if (room <= 0) {
            return 0;
        }
        if (part.dwSampleSize == 0 || perBlock <= 1) {
            return TruncToSample(std::floor(room + 0.5));
        }
        return TruncToSample(std::floor(room / static_cast<double>(perBlock) + 0.5)) * perBlock;
    }

    // Writes silence until the sound ends as near to t as whole units of silence come.
    int FillUntil(double t, COpeHost& host)
    {
        const double gap = t - End();
        if (!HasTimeBase() || gap <= 0) {
            return 0;
        }
        if (!Prepare()) {
            if (gap > kSyncTolerance && !m_warned) {
                m_warned = true;
                host.ShowWarning(PickText(
                    L"この音声形式では無音を作れないため、音声の短いファイルの後で音声が映像より早く始まります。",
                    L"Silence cannot be made in this sound format without encoding: after a part whose sound is "
                    L"shorter than its picture, the sound of the later parts starts early."));
            }
            return 0;
        }
        const double unitSeconds =
            static_cast<double>(m_silence->UnitSampleFrames()) / m_format->Fields().nSamplesPerSec;
        int64_t units = TruncToSample(std::floor(gap / unitSeconds + 0.5));
        const std::vector<uint8_t>& unit = m_silence->Unit();
        const int64_t perWrite = m_header.dwSampleSize == 0 ? 1 : std::max<int64_t>(1, kSilenceChunk / unit.size());
        while (units > 0) {
            const int64_t n = std::min(units, perWrite);
            m_chunk.resize(static_cast<size_t>(n) * unit.size());
            for (int64_t k = 0; k < n; ++k) {
                std::copy(unit.begin(), unit.end(), m_chunk.begin() + static_cast<ptrdiff_t>(k * unit.size()));
            }
            int64_t bytes = static_cast<int64_t>(m_chunk.size());
            int64_t samples = m_header.dwSampleSize == 0 ? 1 : bytes / m_header.dwSampleSize;
            if (const int code = m_writer.WriteAudio(samples, m_chunk.data(), bytes); code != 0) {
                return code;
            }
            units -= n;
        }
        return 0;
    }

private:
    // A unit of silence a fill may take a little more or less of than the gap; a larger
    // gap that cannot be filled is worth a warning.
    static constexpr double kSyncTolerance = 0.040;
    static constexpr size_t kSilenceChunk = 16384;
    static constexpr int64_t kFrameSearchBytes = 8192;

    bool Prepare()
    {
        if (!m_prepared) {
            m_prepared = true;
            // MPEG audio silence copies the header of a real frame of the stream: the first
            // chunk, or the first few kilobytes of sound stored as bytes.
            std::vector<uint8_t> stored;
            if (m_firstStream) {
                const int64_t start = avifile::AVIStreamStart(m_firstStream);
                const int64_t count = m_header.dwSampleSize == 0
                                          ? 1
                                          : std::max<int64_t>(1, kFrameSearchBytes / m_header.dwSampleSize);
                int64_t bytes = 0;
                int64_t samples = 0;
                if (avifile::AVIStreamRead(m_firstStream, start, count, nullptr, 0, &bytes, &samples) ==
                        avifile::AVIERR_OK &&
                    bytes > 0 && bytes <= kFrameSearchBytes * 2) {
                    stored.resize(static_cast<size_t>(bytes));
                    if (avifile::AVIStreamRead(m_firstStream, start, count, stored.data(), bytes, &bytes, &samples) !=
                        avifile::AVIERR_OK) {
                        stored.clear();
                    }
                    stored.resize(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(bytes, stored.size()))));
                }
            }
            m_silence = acm::CSilence::For(m_format->Data(), m_format->Size(), stored.empty() ? nullptr : stored.data(),
                                           stored.size());
        }
        return m_silence.has_value() && !m_silence->Unit().empty() && m_silence->UnitSampleFrames() > 0 &&
               m_format->Fields().nSamplesPerSec != 0;
    }

    media::CEncAVIAudio& m_writer;
    avifile::AVISTREAMINFO m_header;
    const media::CAudioFormatBlock* m_format;
    avifile::PAVISTREAM m_firstStream;
    std::optional<acm::CSilence> m_silence;
    std::vector<uint8_t> m_chunk;
    bool m_prepared = false;
    bool m_warned = false;
};

// MPEG audio stored as a byte stream (dwSampleSize 1: several frames a chunk, frames across
// chunks) joined to sound stored a frame per chunk: each frame becomes a chunk of its own,
// so that the output's chunks keep counting frames, as its header says they do.
class CFrameSplit {
public:
    // Copies the frames of source that start at byte position or later and before until,
    // and before end; position moves to the next frame. Bytes that hold no frame header
    // (damage) are passed over. 2006 when a write fails, 1007 when a read does.
    int Copy(int64_t& position, int64_t until, int64_t end, const avifile::PAVISTREAM& source,
             media::CEncAVIAudio& writer)
    {
        // Frames are read whole from the stream, whatever end cuts through: end only says
        // which frames start early enough.
        const int64_t streamEnd = avifile::AVIStreamEnd(source);
        end = std::min(end, streamEnd);
        if (m_pending.empty() || m_start != position) {
            m_pending.clear();
            m_start = position;
        }
        while (m_start < std::min(until, end)) {
            acm::CAudioFrame frame;
            if (m_pending.size() < acm::kAudioHeaderBytes ||
                (acm::ParseAudioFrame(m_pending.data(), m_pending.size(), acm::FrameCodec::Mpeg, frame) &&
                 m_pending.size() < frame.bytes && m_start + static_cast<int64_t>(m_pending.size()) < streamEnd)) {
                if (!Fill(source, streamEnd)) {
                    break;
                }
                continue;
            }
            if (!acm::ParseAudioFrame(m_pending.data(), m_pending.size(), acm::FrameCodec::Mpeg, frame)) {
                const int64_t next =
                    acm::FindAudioFrame(m_pending.data(), m_pending.size(), 1, acm::FrameCodec::Mpeg, frame);
                const size_t skip = next > 0 ? static_cast<size_t>(next) : m_pending.size();
                m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(skip));
                m_start += static_cast<int64_t>(skip);
                continue;
            }
            // The stream's last frame may be cut short: it goes as it is.
            const size_t bytes = std::min<size_t>(frame.bytes, m_pending.size());
            int64_t samples = 1;
            auto written = static_cast<int64_t>(bytes);
            if (const int code = writer.WriteAudio(samples, m_pending.data(), written); code != 0) {
                return code;
            }
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(bytes));
            m_start += static_cast<int64_t>(bytes);
        }
        position = m_start;
        return 0;
    }

private:
    static constexpr int64_t kReadBytes = 16384;

    // Appends the next stored bytes; false at the end.
    bool Fill(const avifile::PAVISTREAM& source, int64_t end)
    {
        const int64_t from = m_start + static_cast<int64_t>(m_pending.size());
        const int64_t count = std::min(kReadBytes, end - from);
        if (count <= 0) {
            return false;
        }
        const size_t had = m_pending.size();
        m_pending.resize(had + static_cast<size_t>(count));
        int64_t bytes = 0;
        int64_t samples = 0;
        if (avifile::AVIStreamRead(source, from, count, m_pending.data() + had, count, &bytes, &samples) !=
                avifile::AVIERR_OK ||
            bytes <= 0) {
            m_pending.resize(had);
            return false;
        }
        m_pending.resize(had + static_cast<size_t>(bytes));
        return true;
    }

    std::vector<uint8_t> m_pending;   // stored bytes from m_start on
    int64_t m_start = 0;
};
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
    std::wstring detail;
    int code = OpenAll(inputs, detail);
    if (code == 0) {
        code = CheckParts(inputs, detail);
    }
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
    m_host.ShowError(detail, code);
    m_host.FinishRun();
    return code;
}

int CAviLinkerOpe::OpenAll(const std::vector<std::wstring>& inputs, std::wstring& detail)
{
    // One reader per entry, however long the list. A file that cannot be opened is named in detail.
    auto& readers = m_state->readers;
    while (readers.size() < inputs.size()) {
        readers.push_back(std::make_unique<CDecAVIAudio>());
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const int code = readers[i]->Open(inputs[i]);
        if (code != 0) {
            detail = io::ForDisplay(inputs[i]);
            return code;
        }
    }
    return 0;
}

int CAviLinkerOpe::Copy(const std::wstring& output)
{
    auto& readers = m_state->readers;
    const CDecAVIAudio& first = *readers[0];
    // Each file whole: every frame, and the sound from the sample that belongs to its first
    // frame to the end of its own sound.
    std::vector<CAviJoinPart> parts;
    for (size_t i = 0; i < readers.size(); ++i) {
        const CDecAVIAudio& reader = *readers[i];
        CAviJoinPart part;
        part.reader = &reader;
        part.firstFrame = reader.GetStart();
        part.lastFrame = reader.GetStart() + reader.GetLength() - 1;
        part.progressTo = part.lastFrame;
        part.withSound = reader.HasAudio() && first.HasAudio();
        if (part.withSound) {
            part.soundFirst = FirstAudioSample(reader);
            part.soundEnd = WholeSoundEnd(reader, i + 1 < readers.size());
            part.soundLead = SoundLead(reader);
        }
        parts.push_back(part);
    }
    // The output's sound starts where the first file's does: at its first sample, or at
    // the sample of its first frame, whichever is later.
    return JoinAviParts(m_host, m_state->writer, output, parts, first.HasAudio() ? FirstAudioSample(first) : 0);
}

int JoinAviParts(COpeHost& host, media::CEncAVIAudio& writer, const std::wstring& output,
                 const std::vector<CAviJoinPart>& parts, int64_t soundStart)
{
    if (parts.empty()) {
        return 0;
    }
    const CDecAVIAudio& first = *parts.front().reader;
    // The output's palette is the one in force at the first part's first frame.
    std::vector<uint8_t> format;
    int code = first.ReadVideoFormat(format, parts.front().firstFrame);
    if (code != 0) {
        return code;
    }
    const avifile::AVISTREAMINFO& outVideo = *first.GetVideoStreamInfo();
    code = writer.OpenVideo(output, outVideo, format.data(), static_cast<int64_t>(format.size()));
    if (code != 0) {
        return code;
    }
    const bool outputHasAudio = first.HasAudio();
    avifile::AVISTREAMINFO outAudio;
    const media::CAudioFormatBlock* outFormat = first.GetAudioFormat();
    media::CAudioFormatBlock framedFormat;
    if (outputHasAudio) {
        outAudio = *first.GetAudioStreamInfo();
        outAudio.dwStart = static_cast<uint32_t>(std::clamp<int64_t>(soundStart, 0, UINT32_MAX));
        // MPEG audio stored as bytes is joined a frame per chunk: a byte stream can carry
        // only one bitrate in its time base, and a part's end can be cut only between frames.
        acm::CAudioFrame frame;
        if (IsMpegBytes(first) && HasTimeBase(outAudio) && FirstFrameOf(first.GetAudioStream(), frame) &&
            frame.samples <= UINT16_MAX) {
            const double lead = static_cast<double>(outAudio.dwStart) * outAudio.dwScale / outAudio.dwRate;
            outAudio.dwSampleSize = 0;
            outAudio.dwScale = frame.samples;
            outAudio.dwRate = frame.sampleRate;
            outAudio.dwStart = static_cast<uint32_t>(std::clamp(std::floor(lead * frame.sampleRate / frame.samples + 0.5),
                                                                0.0, 4294967295.0));
            // Readers take a block of a frame's samples as the sign of a frame per chunk.
            std::vector<uint8_t> block(first.GetAudioFormat()->Data(),
                                       first.GetAudioFormat()->Data() + first.GetAudioFormat()->Size());
            io::PutLE16(block.data() + 12, static_cast<uint16_t>(frame.samples));
            framedFormat.Assign(block.data(), block.size());
            outFormat = &framedFormat;
        }
        code = writer.OpenAudio(L"", outFormat, outAudio);
        if (code != 0) {
            return code;
        }
    }
    CJoinedSound sound(writer, outAudio, outFormat, first.GetAudioStream());
    const double frameSeconds = HasTimeBase(outVideo) ? static_cast<double>(outVideo.dwScale) / outVideo.dwRate : 0;
    const bool synced = outputHasAudio && frameSeconds > 0 && sound.HasTimeBase();
    media::CMemBuffBase<unsigned char> buffer;
    CAudioCopyAdapter adapter(host);
    const size_t count = parts.size();
    int64_t framesWritten = 0;
    // Where the sound copy of the part before stopped, in its reader.
    const CDecAVIAudio* lastReader = nullptr;
    int64_t lastSoundPosition = 0;
    for (size_t i = 0; i < count; ++i) {
        const CAviJoinPart& part = parts[i];
        const CDecAVIAudio& reader = *part.reader;
        // Every frame of the part, each followed by its sound up to the frame's end (in the
        // file's own time), so that the output is interleaved.
        const int64_t firstFrame = part.firstFrame;
        const int64_t last = part.lastFrame;
        const bool withAudio = part.withSound && outputHasAudio;
        const auto& video = *reader.GetVideoStreamInfo();
        const auto& audio = *reader.GetAudioStreamInfo();
        const bool timed = withAudio && HasTimeBase(video) && HasTimeBase(audio);
        const int64_t perBlock = SamplesPerBlockOf(reader);
        int64_t audioPosition = withAudio ? part.soundFirst : 0;
        if (withAudio && &reader == lastReader) {
            audioPosition = std::max(audioPosition, lastSoundPosition);
        }
        const int64_t audioEnd = withAudio ? part.soundEnd : 0;
        // In the output's time: where this part's picture starts, where its sound should
        // start (its own lead over its first frame kept), and where the next part's sound
        // should start, which this part's sound must not run past.
        const double partStart = static_cast<double>(framesWritten) * frameSeconds;
        const double soundStart = partStart + (timed ? part.soundLead : 0.0);
        const int64_t partFrames = last + 1 - firstFrame;
        const double soundBound =
            synced && i + 1 < count
                ? static_cast<double>(framesWritten + partFrames) * frameSeconds +
                      (parts[i + 1].withSound ? parts[i + 1].soundLead : 0.0)
                : std::numeric_limits<double>::infinity();
        // The part's sound may reach until its own sample until, never past soundBound.
        // MPEG audio stored as bytes, joined to sound stored a frame per chunk.
        const bool splitFrames = withAudio && outAudio.dwSampleSize == 0 && IsMpegBytes(reader);
        CFrameSplit split;
        // Other sound stored as a byte stream of frames (AC-3, ADTS, MPEG audio kept as
        // bytes) is cut short of its end only where a frame begins, the frame kept when
        // most of it lies before the cut: the next part's frames then follow whole ones.
        CSoundFrames frames;
        const media::CAudioFormatBlock* partFormat = reader.GetAudioFormat();
        const bool framedBytes = withAudio && !splitFrames && partFormat != nullptr &&
                                 frames.Open(reader.GetAudioStream(), partFormat->Fields().wFormatTag);
        const auto onFrame = [&](int64_t sample) {
            const int64_t size = frames.SampleSize();
            const int64_t byte = (sample - reader.GetAudioStart()) * size;
            const int64_t before = frames.FrameStartAtOrBefore(byte);
            const int64_t after = frames.FrameStartAtOrAfter(byte);
            if (before < 0 || after < 0) {
                return sample;
            }
            return reader.GetAudioStart() + (byte - before > after - byte ? after : before) / size;
        };
        // A palette that changes during play: the output starts with the first part's
        // palette at its first frame (its format), each later part with its own, and every
        // change follows in place.
        int64_t palette = reader.FindPaletteChange(firstFrame + 1);
        if (i > 0) {
            const CAviJoinPart& previous = parts[i - 1];
            std::vector<uint8_t> ended;
            std::vector<uint8_t> starts;
            code = previous.reader->ReadVideoFormat(ended, previous.lastFrame);
            if (code == 0) {
                code = reader.ReadVideoFormat(starts, firstFrame);
            }
            if (code == 0) {
                code = writer.ChangePalette(ended, starts);
            }
            if (code != 0) {
                return code;
            }
        }
        const auto copySound = [&](int64_t until) {
            int64_t end = synced ? std::min(audioEnd, audioPosition + sound.SamplesBefore(soundBound, audio, perBlock))
                                 : audioEnd;
            if (framedBytes && end < audioEnd) {
                end = std::min(audioEnd, onFrame(end));
            }
            if (splitFrames) {
                adapter.PumpMessages();
                return split.Copy(audioPosition, std::min(until, end), end, reader.GetAudioStream(), writer);
            }
            return writer.CopyAudioUntil(audioPosition, std::min(until, end), end, reader.GetAudioStream(), adapter);
        };
        for (int64_t frame = firstFrame; frame <= last;) {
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
            framesWritten += samples;
            if (synced) {
                // A part without sound, and the lead of one whose sound starts late, get
                // silence up to the picture written so far.
                const double pictureEnd = static_cast<double>(framesWritten) * frameSeconds;
                code = sound.FillUntil(withAudio ? std::min(pictureEnd, soundStart) : pictureEnd, host);
                if (code != 0) {
                    return code;
                }
            }
            if (timed && frame <= last) {
                code = copySound(FloorToBlock(AudioSampleOfFrame(frame, video, audio), perBlock));
                if (code != 0) {
                    return code;
                }
            }
            // A stop pressed while the sound was copied: the display keeps what it showed.
            if (host.IsIdle()) {
                return 0;
            }
            host.SetProgress(ListProgress(static_cast<double>(frame - part.progressFrom),
                                          static_cast<double>(part.progressTo - part.progressFrom), i, count));
            if (host.IsIdle()) {
                return 0;
            }
        }
        // What is left of its sound after its last frame, up to where the next part's
        // sound begins.
        if (withAudio) {
            if (synced) {
                code = sound.FillUntil(soundStart, host);
                if (code != 0) {
                    return code;
                }
            }
            code = copySound(audioEnd);
            if (code != 0) {
                return code;
            }
            lastReader = &reader;
            lastSoundPosition = audioPosition;
            if (host.IsIdle()) {
                return 0;
            }
        }
    }
    return 0;
}

int64_t CAviLinkerOpe::WholeSoundEnd(const CDecAVIAudio& reader, bool later)
{
    const int64_t end = reader.GetAudioStart() + reader.GetAudioLength();
    const int64_t sampleSize = reader.GetAudioStreamInfo()->dwSampleSize;
    if (!later || sampleSize == 0 || end <= reader.GetAudioStart()) {
        return end;
    }
    // Only a stream's last sample can be short of its size.
    int64_t bytes = 0;
    int64_t samples = 0;
    if (avifile::AVIStreamRead(reader.GetAudioStream(), end - 1, 1, nullptr, 0, &bytes, &samples) ==
            avifile::AVIERR_OK &&
        bytes < sampleSize) {
        return end - 1;
    }
    return end;
}

double CAviLinkerOpe::SoundLead(const CDecAVIAudio& reader)
{
    const auto& video = *reader.GetVideoStreamInfo();
    const auto& audio = *reader.GetAudioStreamInfo();
    if (!HasTimeBase(video) || !HasTimeBase(audio)) {
        return 0;
    }
    const double soundStart = static_cast<double>(FirstAudioSample(reader)) * audio.dwScale / audio.dwRate;
    const double pictureStart = static_cast<double>(reader.GetStart()) * video.dwScale / video.dwRate;
    return std::max(0.0, soundStart - pictureStart);
}

int64_t CAviLinkerOpe::FirstAudioSample(const CDecAVIAudio& reader)
{
    const auto* video = reader.GetVideoStreamInfo();
    const auto* audio = reader.GetAudioStreamInfo();
    return std::max(FloorToBlock(AudioSampleOfFrame(reader.GetStart(), *video, *audio), SamplesPerBlockOf(reader)),
                    reader.GetAudioStart());
}

int CAviLinkerOpe::CheckParts(const std::vector<std::wstring>& inputs, std::wstring& detail) const
{
    const auto& readers = m_state->readers;
    const CDecAVIAudio& first = *readers[0];
    std::vector<uint8_t> firstFormat;
    if (const int code = first.ReadVideoFormat(firstFormat); code != 0) {
        return code;
    }
    for (size_t i = 1; i < inputs.size(); ++i) {
        const CDecAVIAudio& part = *readers[i];
        std::vector<uint8_t> format;
        if (const int code = part.ReadVideoFormat(format); code != 0) {
            return code;
        }
        detail = VideoDifference(inputs[i], firstFormat, *first.GetVideoStreamInfo(), format,
                                 *part.GetVideoStreamInfo());
        if (detail.empty() && first.GetAudioFormat() != nullptr && part.GetAudioFormat() != nullptr) {
            detail = SoundDifference(inputs[i], *first.GetAudioFormat(), *part.GetAudioFormat());
        }
        if (!detail.empty()) {
            return kJoinMismatch;
        }
    }
    return 0;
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
    std::wstring detail;
    for (size_t i = 0; code == 0 && i < inputs.size(); ++i) {
        code = readers[i]->Open(inputs[i]);
        if (code != 0) {
            detail = io::ForDisplay(inputs[i]);
        }
    }
    // Raw AAC makes no WAV file, whichever part holds it.
    for (size_t i = 0; code == 0 && i < inputs.size(); ++i) {
        code = RefuseAacInWav(*readers[i], inputs[i], detail);
    }
    if (code == 0) {
        code = CheckParts(inputs, detail);
    }
    if (code == 0) {
        code = Copy(output);
    }
    for (auto& reader : readers) {
        reader->Close();
    }
    m_host.ShowError(detail, code);
    m_host.FinishRun();
    return code;
}

int CWavLinkerOpe::Copy(const std::wstring& output)
{
    auto& readers = m_state->readers;
    media::CWaveFileACM writer;
    // About the bytes the output will hold: whether it may need 64-bit sizes (RF64).
    int64_t expected = 0;
    double seconds = 0;
    for (const auto& reader : readers) {
        const auto& info = *reader->GetAudioStreamInfo();
        const int64_t perSample = info.dwSampleSize != 0 ? info.dwSampleSize : info.dwSuggestedBufferSize;
        expected += reader->GetAudioLength() * perSample;
        const media::CAudioFormatBlock* format = reader->GetAudioFormat();
        seconds += format != nullptr && format->Fields().nAvgBytesPerSec != 0
                       ? static_cast<double>(reader->GetAudioLength() * perSample) / format->Fields().nAvgBytesPerSec
                       : 0;
    }
    // Frames of varying rate (MP3 of other bitrates or VBR): the output's byte rate is that
    // of all its parts, which players and the fact count take its duration from.
    const media::CAudioFormatBlock* first = readers[0]->GetAudioFormat();
    if (first == nullptr) {
        writer.SetFormat(nullptr);   // and Create fails
    } else {
        const bool framed = acm::FrameCodecOfTag(first->Fields().wFormatTag) != acm::FrameCodec::None;
        SetWavFormat(writer, *first, framed && seconds > 0 ? static_cast<double>(expected) / seconds : 0);
    }
    if (!writer.Create(output, expected)) {
        return kWavCannotCreate;
    }
    const size_t count = readers.size();
    int code = 0;
    for (size_t i = 0; code == 0 && i < count && !m_host.IsIdle(); ++i) {
        CDecWAV& reader = *readers[i];
        const int64_t base = reader.GetAudioStart();
        CWavCopyRange range;
        range.end = base + reader.GetAudioLength();
        range.moreFollows = i + 1 < count;
        range.chunkBytes = kWavChunk;
        // A last frame the file cuts short would run into the next part's first frame and
        // take it down with it: it is left out.
        CSoundFrames frames;
        const media::CAudioFormatBlock* format = reader.GetAudioFormat();
        if (range.moreFollows && format != nullptr && frames.Open(reader.GetAudioStream(), format->Fields().wFormatTag)) {
            const int64_t whole = frames.EndOfWholeFrames();
            range.keepBytes = whole < frames.Bytes() ? whole : -1;
        }
        // The sound of a file starts at its first sample, which need not be sample 0.
        reader.SetAudioPosition(base);
        code = CopyWavSound(reader, writer, range, [&](int64_t, int64_t position) {
            m_host.SetProgress(ListProgress(static_cast<double>(position), static_cast<double>(range.end), i, count));
            return !m_host.IsIdle();
        });
    }
    // A failed run drops its file; a file that cannot be completed is a failed run.
    if (code != 0) {
        writer.Discard();
    } else if (!writer.Close()) {
        code = kWriteFailed;
    }
    return code;
}

int CWavLinkerOpe::CheckParts(const std::vector<std::wstring>& inputs, std::wstring& detail) const
{
    const auto& readers = m_state->readers;
    const media::CAudioFormatBlock* first = readers[0]->GetAudioFormat();
    for (size_t i = 1; first != nullptr && i < inputs.size(); ++i) {
        const media::CAudioFormatBlock* format = readers[i]->GetAudioFormat();
        detail = format != nullptr ? SoundDifference(inputs[i], *first, *format) : std::wstring();
        if (!detail.empty()) {
            return kJoinMismatch;
        }
    }
    return 0;
}

} // namespace clipwerk::ops
