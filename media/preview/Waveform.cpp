#include "Waveform.h"

#include "avifile/AviFile.h"
#include "io/FileIo.h"
#include "io/RiffFormats.h"
#include "wmf/AsfDemuxer.h"
#include "wmf/WmfGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace clipwerk::preview {

namespace {

// A sound stream as stored: its format block and a way to get its stored bytes in order.
struct CSoundFormat {
    io::WAVEFORMATEX format;
    std::vector<uint8_t> extra;   // the codec's configuration after the 18 bytes
};

AVCodecID CodecOf(const io::WAVEFORMATEX& f, const std::vector<uint8_t>& extra)
{
    uint16_t tag = f.wFormatTag;
    if (tag == 0xFFFE && extra.size() >= 8) {   // extensible: the sub-format's first two bytes
        tag = static_cast<uint16_t>(extra[6] | (extra[7] << 8));
    }
    switch (tag) {
    case 0x0001:
        switch (f.wBitsPerSample) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 16: return AV_CODEC_ID_PCM_S16LE;
        case 24: return AV_CODEC_ID_PCM_S24LE;
        case 32: return AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_NONE;
        }
    case 0x0003: return f.wBitsPerSample == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_PCM_F32LE;
    case 0x0002: return AV_CODEC_ID_ADPCM_MS;
    case 0x0006: return AV_CODEC_ID_PCM_ALAW;
    case 0x0007: return AV_CODEC_ID_PCM_MULAW;
    case 0x0011: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case 0x0031: return AV_CODEC_ID_GSM_MS;
    case 0x0050: return AV_CODEC_ID_MP2;
    case 0x0055: return AV_CODEC_ID_MP3;
    case 0x00FF:
    case 0x1610:
    case 0x706D: return AV_CODEC_ID_AAC;
    case 0x0160: return AV_CODEC_ID_WMAV1;
    case 0x0161: return AV_CODEC_ID_WMAV2;
    case 0x0162: return AV_CODEC_ID_WMAPRO;
    case 0x0163: return AV_CODEC_ID_WMALOSSLESS;
    case 0x2000: return AV_CODEC_ID_AC3;
    default: return AV_CODEC_ID_NONE;
    }
}

struct CContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CParserDeleter {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct CPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

float SampleAt(const AVFrame& frame, int channel, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    const uint8_t* data = planar ? frame.extended_data[channel] : frame.extended_data[0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (static_cast<float>(data[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: return static_cast<float>(reinterpret_cast<const int16_t*>(data)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32: return static_cast<float>(reinterpret_cast<const int32_t*>(data)[at]) / 2147483648.0f;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(data)[at];
    case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(data)[at]);
    default: return 0.0f;
    }
}

// Decodes stored bytes into the bins of a waveform.
class CPeakDecoder {
public:
    int Open(const CSoundFormat& sound)
    {
        const AVCodecID id = CodecOf(sound.format, sound.extra);
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
        if (codec == nullptr || sound.format.nSamplesPerSec == 0 || sound.format.nChannels == 0) {
            return kNoSound;
        }
        m_context.reset(avcodec_alloc_context3(codec));
        if (!m_context) {
            return kNoSound;
        }
        m_context->sample_rate = static_cast<int>(sound.format.nSamplesPerSec);
        av_channel_layout_default(&m_context->ch_layout, sound.format.nChannels);
        m_context->block_align = sound.format.nBlockAlign;
        m_context->bit_rate = static_cast<int64_t>(sound.format.nAvgBytesPerSec) * 8;
        m_context->bits_per_coded_sample = sound.format.wBitsPerSample;
        if (!sound.extra.empty() && sound.format.wFormatTag != 0xFFFE) {
            m_context->extradata = static_cast<uint8_t*>(av_mallocz(sound.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (m_context->extradata != nullptr) {
                std::memcpy(m_context->extradata, sound.extra.data(), sound.extra.size());
                m_context->extradata_size = static_cast<int>(sound.extra.size());
            }
        }
        if (avcodec_open2(m_context.get(), codec, nullptr) < 0) {
            return kNoSound;
        }
        // Byte streams (MPEG audio, AC-3, ADTS) are stored without regard to frames.
        m_parser.reset(av_parser_init(id));
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        m_rate = sound.format.nSamplesPerSec;
        return m_packet && m_frame ? 0 : kNoSound;
    }

    void Feed(const uint8_t* data, size_t size, CWaveform& out)
    {
        if (!m_parser) {
            Send(data, size, out);
            return;
        }
        while (size > 0) {
            uint8_t* frame = nullptr;
            int frameSize = 0;
            const int used = av_parser_parse2(m_parser.get(), m_context.get(), &frame, &frameSize, data,
                                              static_cast<int>(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) {
                return;
            }
            data += used;
            size -= static_cast<size_t>(used);
            if (frameSize > 0) {
                Send(frame, static_cast<size_t>(frameSize), out);
            }
            if (used == 0 && frameSize == 0) {
                return;
            }
        }
    }

    void Finish(CWaveform& out)
    {
        avcodec_send_packet(m_context.get(), nullptr);
        Drain(out);
        out.durationMs = static_cast<int64_t>(m_samples * 1000 / std::max<uint64_t>(m_rate, 1));
    }

private:
    void Send(const uint8_t* data, size_t size, CWaveform& out)
    {
        if (size == 0 || av_new_packet(m_packet.get(), static_cast<int>(size)) < 0) {
            return;
        }
        std::memcpy(m_packet->data, data, size);
        const int sent = avcodec_send_packet(m_context.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (sent >= 0 || sent == AVERROR(EAGAIN)) {
            Drain(out);
        }
    }

    void Drain(CWaveform& out)
    {
        while (avcodec_receive_frame(m_context.get(), m_frame.get()) == 0) {
            const int channels = m_frame->ch_layout.nb_channels;
            for (int i = 0; i < m_frame->nb_samples; ++i, ++m_samples) {
                const auto bin = static_cast<size_t>(m_samples * 1000 / m_rate / CWaveform::kBinMs);
                if (bin >= out.low.size()) {
                    out.low.resize(bin + 1, 0.0f);
                    out.high.resize(bin + 1, 0.0f);
                }
                for (int c = 0; c < channels; ++c) {
                    const float v = std::clamp(SampleAt(*m_frame, c, i), -1.0f, 1.0f);
                    out.low[bin] = std::min(out.low[bin], v);
                    out.high[bin] = std::max(out.high[bin], v);
                }
            }
            av_frame_unref(m_frame.get());
        }
    }

    std::unique_ptr<AVCodecContext, CContextDeleter> m_context;
    std::unique_ptr<AVCodecParserContext, CParserDeleter> m_parser;
    std::unique_ptr<AVPacket, CPacketDeleter> m_packet;
    std::unique_ptr<AVFrame, CFrameDeleter> m_frame;
    uint64_t m_rate = 1;
    uint64_t m_samples = 0;
};

bool ParseSound(const uint8_t* block, size_t size, CSoundFormat& sound)
{
    if (!io::ParseWaveFormat(block, size, sound.format)) {
        return false;
    }
    if (size > 18) {
        sound.extra.assign(block + 18, block + std::min<size_t>(size, 18 + sound.format.cbSize));
    }
    return true;
}

int ReadAviSound(const std::wstring& path, CWaveform& out, const std::function<bool()>& stop)
{
    using namespace clipwerk::avifile;
    PAVIFILE file;
    PAVISTREAM stream;
    if (AVIFileOpen(file, path, OF_READ | OF_SHARE_DENY_WRITE) != AVIERR_OK ||
        AVIFileGetStream(file, stream, streamtypeAUDIO, 0) != AVIERR_OK) {
        return kNoSound;
    }
    std::vector<uint8_t> block;
    CSoundFormat sound;
    AVISTREAMINFO info;
    if (AVIStreamReadFormat(stream, 0, block) != AVIERR_OK || !ParseSound(block.data(), block.size(), sound) ||
        AVIStreamInfo(stream, info) != AVIERR_OK) {
        return kNoSound;
    }
    CPeakDecoder decoder;
    if (decoder.Open(sound) != 0) {
        return kNoSound;
    }
    // Chunks of a frame each (dwSampleSize 0) one at a time, else about 64 KB at a time.
    const int64_t step = info.dwSampleSize == 0 ? 1 : std::max<int64_t>(65536 / info.dwSampleSize, 1);
    std::vector<uint8_t> bytes(1 << 16);
    for (int64_t at = AVIStreamStart(stream); at < AVIStreamEnd(stream); at += step) {
        if (stop && stop()) {
            break;
        }
        int64_t size = 0;
        if (AVIStreamRead(stream, at, step, nullptr, 0, &size, nullptr) != AVIERR_OK || size < 0) {
            break;
        }
        bytes.resize(static_cast<size_t>(size));
        int64_t read = 0;
        if (size > 0 && AVIStreamRead(stream, at, step, bytes.data(), size, &read, nullptr) == AVIERR_OK) {
            decoder.Feed(bytes.data(), static_cast<size_t>(read), out);
        }
    }
    decoder.Finish(out);
    return 0;
}

int ReadAsfSound(const std::wstring& path, CWaveform& out, const std::function<bool()>& stop)
{
    using namespace clipwerk::wmf;
    using namespace clipwerk::wmf::asf;
    auto source = std::make_unique<CAsfFileSource>();
    CAsfDemuxer demuxer;
    if (source->Open(path) != 0 || demuxer.Open(std::move(source)) != S_OK) {
        return kNoSound;
    }
    const CWMStreamData* audio = nullptr;
    for (const CWMStreamData& stream : demuxer.Header().profile.streams) {
        if (stream.majorType == WMMEDIATYPE_Audio && stream.formatType == WMFORMAT_WaveFormatEx) {
            audio = &stream;
            break;
        }
    }
    CSoundFormat sound;
    if (audio == nullptr || !ParseSound(audio->format.data(), audio->format.size(), sound)) {
        return kNoSound;
    }
    CPeakDecoder decoder;
    if (decoder.Open(sound) != 0) {
        return kNoSound;
    }
    CAsfSample sample;
    while (demuxer.NextSample(sample) == S_OK) {
        if (stop && stop()) {
            break;
        }
        if (sample.stream == audio->number) {
            decoder.Feed(sample.data.data(), sample.data.size(), out);
        }
        demuxer.RecycleBuffer(std::move(sample.data));
    }
    decoder.Finish(out);
    return 0;
}

} // namespace

int ReadWaveform(const std::wstring& path, CWaveform& out, const std::function<bool()>& stop)
{
    out = {};
    io::CFileReader probe;
    uint8_t head[4] = {};
    if (probe.Open(path) != 0 || !probe.ReadAt(0, head, sizeof head)) {
        return kNoSound;
    }
    probe.Close();
    const bool asf = head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75;
    const int code = asf ? ReadAsfSound(path, out, stop) : ReadAviSound(path, out, stop);
    return code == 0 && out.low.empty() ? kNoSound : code;
}

} // namespace clipwerk::preview
