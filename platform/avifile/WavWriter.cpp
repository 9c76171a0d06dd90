#include "MediaWriter.h"

#include "acm/Acm.h"
#include "io/Endian.h"
#include "io/FileIo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// WAV writing: RIFF "WAVE" { "fmt " (the format block as given), ["fact"], "data" }. One
// audio stream; its chunks are appended to the data chunk back to back. Formats other than
// PCM get a fact chunk with the number of sample frames the data decodes to, as the RIFF
// rules ask of every compressed format.
namespace clipwerk::avifile {

using io::FourCC;
using io::PutLE32;

namespace {

// RIFF sizes are 32-bit: a RIFF file stays below 4 GiB. A file that may pass it keeps a
// 28-byte JUNK chunk after "WAVE" that becomes the ds64 chunk (64-bit RIFF and data sizes
// and the sample count) of an RF64 file, when it did pass.
constexpr int64_t kMaxRiffPayload = 0xFFFFFFFFll;
constexpr uint32_t kDs64Size = 28;
constexpr int64_t kNear4GiB = kMaxRiffPayload - (int64_t{1} << 20);

class CWavWriter final : public CMediaWriter {
public:
    ~CWavWriter() override
    {
        if (m_out.IsOpen()) {
            Finish();
        }
    }

    AviResult Create(const std::wstring& path) override
    {
        if (m_out.Create(path) != 0) {
            return AVIERR_FILEOPEN;
        }
        m_path = path;
        return AVIERR_OK;
    }

    AviResult AddStream(const AVISTREAMINFO& info, int& index) override { return AddSoundOnlyStream(info, index); }

    AviResult SetFormat(int, const uint8_t* data, size_t size) override
    {
        if (m_headerWritten) {
            return AVIERR_UNSUPPORTED;
        }
        WAVEFORMATEX wf;
        if (size > (1u << 20) || !ParseWaveFormat(data, size, wf)) {
            return AVIERR_BADFORMAT;
        }
        m_streams[0].format.assign(data, data + size);
        m_streams[0].formatSet = true;
        return AVIERR_OK;
    }

    AviResult Write(int, const uint8_t* data, size_t size, bool, int64_t& samplesWritten) override
    {
        samplesWritten = 0;
        if (m_failed || !m_out.IsOpen()) {
            return AVIERR_FILEWRITE;
        }
        if (!m_streams[0].formatSet) {
            return AVIERR_BADFORMAT;
        }
        if (!m_headerWritten) {
            WriteHeader();
        }
        if (!m_roomFor64 && m_out.Position() + static_cast<int64_t>(size) + 1 - 8 > kMaxRiffPayload) {
            return AVIERR_BADSIZE;
        }
        if (size != 0 && !m_out.Write(data, size)) {
            m_failed = true;
            return AVIERR_FILEWRITE;
        }
        WriteStream& s = m_streams[0];
        const int64_t before = s.length;
        s.bytes += static_cast<int64_t>(size);
        s.length = s.info.dwSampleSize != 0 ? (s.bytes + s.info.dwSampleSize - 1) / s.info.dwSampleSize : s.length + 1;
        samplesWritten = s.length - before;
        return AVIERR_OK;
    }

    AviResult Finish() override
    {
        if (!m_out.IsOpen()) {
            return m_finishResult;
        }
        if (!m_failed && (m_streams.empty() || !m_streams[0].formatSet)) {
            m_failed = true; // a WAV file without its format is no WAV file
        }
        if (!m_failed) {
            if (!m_headerWritten) {
                WriteHeader();
            }
            const uint64_t frames = SampleFrames();
            if (m_factPos >= 0) {
                Patch32(m_factPos + 8, static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX)));
            }
            const int64_t dataBytes = m_out.Position() - m_dataPos - 8;
            if ((dataBytes & 1) != 0) {
                static const uint8_t pad = 0;
                Emit(&pad, 1);
            }
            const int64_t riffSize = m_out.Position() - 8;
            if (m_roomFor64 && riffSize > kMaxRiffPayload) {
                uint8_t ds64[8 + kDs64Size] = {};
                PutLE32(ds64, FourCC("ds64"));
                PutLE32(ds64 + 4, kDs64Size);
                io::PutLE64(ds64 + 8, static_cast<uint64_t>(riffSize));
                io::PutLE64(ds64 + 16, static_cast<uint64_t>(dataBytes));
                io::PutLE64(ds64 + 24, frames);
                if (!m_out.WriteAt(12, ds64, sizeof ds64)) {
                    m_failed = true;
                }
                Patch32(0, FourCC("RF64"));
                Patch32(4, 0xFFFFFFFFu);
                Patch32(m_dataPos + 4, 0xFFFFFFFFu);
            } else {
                Patch32(m_dataPos + 4, static_cast<uint32_t>(dataBytes));
                Patch32(4, static_cast<uint32_t>(riffSize));
            }
        }
        m_finishResult = CloseOrDiscard(m_out, m_failed);
        return m_finishResult;
    }

    void ExpectBytes(int64_t bytes) override
    {
        if (!m_headerWritten) {
            m_roomFor64 = bytes > kNear4GiB;
        }
    }

    void Abandon() override
    {
        m_failed = true;
        Finish();
    }

private:
    void Emit(const void* data, size_t size)
    {
        if (!m_out.Write(data, size)) {
            m_failed = true;
        }
    }

    void Patch32(int64_t pos, uint32_t value)
    {
        uint8_t b[4];
        PutLE32(b, value);
        if (!m_out.WriteAt(pos, b, 4)) {
            m_failed = true;
        }
    }

    void WriteHeader()
    {
        m_headerWritten = true;
        const std::vector<uint8_t>& format = m_streams[0].format;
        uint8_t head[20];
        PutLE32(head, FourCC("RIFF"));
        PutLE32(head + 4, 0);
        PutLE32(head + 8, FourCC("WAVE"));
        PutLE32(head + 12, FourCC("fmt "));
        PutLE32(head + 16, static_cast<uint32_t>(format.size()));
        if (m_roomFor64) {
            // "RIFF" size "WAVE", then the JUNK chunk that may become ds64, then "fmt ".
            uint8_t junk[8 + kDs64Size] = {};
            PutLE32(junk, FourCC("JUNK"));
            PutLE32(junk + 4, kDs64Size);
            Emit(head, 12);
            Emit(junk, sizeof junk);
            Emit(head + 12, 8);
        } else {
            Emit(head, sizeof head);
        }
        Emit(format.data(), format.size());
        if ((format.size() & 1) != 0) {
            static const uint8_t pad = 0;
            Emit(&pad, 1);
        }
        if (NeedsFact(format)) {
            m_factPos = m_out.Position();
            PutLE32(head, FourCC("fact"));
            PutLE32(head + 4, 4);
            PutLE32(head + 8, 0);
            Emit(head, 12);
        }
        m_dataPos = m_out.Position();
        PutLE32(head, FourCC("data"));
        PutLE32(head + 4, 0);
        Emit(head, 8);
    }

    // Everything but PCM, plain or in an extensible block (whose sub-format GUID starts
    // with the format tag).
    static bool NeedsFact(const std::vector<uint8_t>& format)
    {
        WAVEFORMATEX wf;
        if (!ParseWaveFormat(format.data(), format.size(), wf) || wf.wFormatTag == WAVE_FORMAT_PCM) {
            return false;
        }
        if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.size() >= 26) {
            return io::GetLE16(format.data() + 24) != WAVE_FORMAT_PCM;
        }
        return true;
    }

    // The sample frames of the data: for sound stored one compressed frame per chunk, the
    // chunks' duration from the stream's rate and scale; otherwise what the format's
    // blocks hold, or, for a format we do not know, the duration of the bytes.
    uint64_t SampleFrames() const
    {
        const WriteStream& s = m_streams[0];
        WAVEFORMATEX wf;
        ParseWaveFormat(s.format.data(), s.format.size(), wf);
        const AVISTREAMINFO& info = s.info;
        double frames = 0;
        if (info.dwSampleSize != 0) {
            uint8_t pcm[acm::kWaveFormatSize] = {};
            acm::WaveFormat preset;
            preset.wFormatTag = WAVE_FORMAT_PCM;
            acm::WriteWaveFormat(preset, pcm);
            acm::HACMSTREAM stream;
            uint64_t pcmBytes = 0;
            acm::WaveFormat pcmFormat;
            if (acm::acmFormatSuggest(s.format.data(), s.format.size(), pcm, sizeof pcm,
                                      acm::ACM_FORMATSUGGESTF_WFORMATTAG) == 0 &&
                acm::acmStreamOpen(stream, pcm, sizeof pcm, s.format.data(), s.format.size(),
                                   acm::ACM_STREAMOPENF_NONREALTIME) == 0 &&
                acm::acmStreamSize(*stream, static_cast<uint64_t>(s.bytes), pcmBytes,
                                   acm::ACM_STREAMSIZEF_DESTINATION) == 0 &&
                acm::ReadWaveFormat(pcm, sizeof pcm, pcmFormat) && pcmFormat.nBlockAlign != 0) {
                return pcmBytes / pcmFormat.nBlockAlign;
            }
        }
        if (info.dwRate != 0) {
            frames = std::round(static_cast<double>(s.length) * info.dwScale * wf.nSamplesPerSec / info.dwRate);
        }
        return static_cast<uint64_t>(std::clamp(frames, 0.0, 9.0e18));
    }

    io::CFileWriter m_out;
    std::wstring m_path;
    int64_t m_factPos = -1;
    bool m_headerWritten = false;
    bool m_roomFor64 = false;
    bool m_failed = false;
    AviResult m_finishResult = AVIERR_FILEWRITE;
    int64_t m_dataPos = 0;
};

} // namespace

std::unique_ptr<CMediaWriter> CreateWavWriter() { return std::make_unique<CWavWriter>(); }

} // namespace clipwerk::avifile
