#include "MediaWriter.h"

#include "acm/Aac.h"
#include "acm/AudioFrames.h"

// ADTS writing: the raw AAC frames of one sound stream stored one frame per chunk, each
// behind a 7-byte ADTS header built from the AudioSpecificConfig in the extra bytes of the
// stream's format. The file has no header of its own.
namespace clipwerk::avifile {

namespace {

class CAdtsWriter final : public CMediaWriter {
public:
    ~CAdtsWriter() override
    {
        if (m_out.IsOpen()) {
            Finish();
        }
    }

    AviResult Create(const std::wstring& path) override
    {
        return m_out.Create(path) == 0 ? AVIERR_OK : AVIERR_FILEOPEN;
    }

    AviResult AddStream(const AVISTREAMINFO& info, int& index) override
    {
        // Fixed-size samples would run the frames together: where one ends is lost.
        return info.dwSampleSize != 0 ? AVIERR_UNSUPPORTED : AddSoundOnlyStream(info, index);
    }

    AviResult SetFormat(int, const uint8_t* data, size_t size) override
    {
        WAVEFORMATEX wf;
        if (m_streams.empty() || !ParseWaveFormat(data, size, wf) || !acm::IsRawAacTag(wf.wFormatTag) ||
            size < 18 + static_cast<size_t>(wf.cbSize) || !acm::ParseAdtsConfig(data + 18, wf.cbSize, m_config)) {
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
        if (m_streams.empty() || !m_streams[0].formatSet) {
            return AVIERR_BADFORMAT;
        }
        // An empty chunk stands for a frame the writer did not have: nothing to play.
        if (size != 0) {
            // Some writers store frames that already carry their ADTS header.
            acm::CAudioFrame frame;
            const bool framed = acm::ParseAudioFrame(data, size, acm::FrameCodec::Adts, frame) && frame.bytes == size;
            uint8_t header[acm::kAdtsHeaderBytes];
            if (!framed && !acm::AdtsHeader(m_config, size, header)) {
                m_failed = true;
                return AVIERR_BADSIZE;   // a frame too long for ADTS
            }
            if ((!framed && !m_out.Write(header, sizeof header)) || !m_out.Write(data, size)) {
                m_failed = true;
                return AVIERR_FILEWRITE;
            }
        }
        WriteStream& s = m_streams[0];
        s.bytes += static_cast<int64_t>(size);
        s.length += 1;
        samplesWritten = 1;
        return AVIERR_OK;
    }

    AviResult Finish() override
    {
        if (!m_out.IsOpen()) {
            return m_finishResult;
        }
        m_finishResult = CloseOrDiscard(m_out, m_failed || m_streams.empty() || !m_streams[0].formatSet);
        return m_finishResult;
    }

    void Abandon() override
    {
        m_failed = true;
        Finish();
    }

private:
    io::CFileWriter m_out;
    acm::CAdtsConfig m_config;
    bool m_failed = false;
    AviResult m_finishResult = AVIERR_FILEWRITE;
};

} // namespace

std::unique_ptr<CMediaWriter> CreateAdtsWriter() { return std::make_unique<CAdtsWriter>(); }

} // namespace clipwerk::avifile
