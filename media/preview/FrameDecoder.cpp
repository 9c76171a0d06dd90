#include "FrameDecoder.h"

#include "io/FileIo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace clipwerk::preview {

namespace {

uint32_t Tag(const char* s)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

uint32_t UpperTag(uint32_t fourcc)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((fourcc >> (8 * i)) & 0xFF);
        out |= static_cast<uint32_t>(std::toupper(c)) << (8 * i);
    }
    return out;
}

struct CFourccCodec {
    const char* fourcc;
    AVCodecID id;
};

// The compressions people's AVI and ASF files hold, by their upper-case FourCC.
constexpr CFourccCodec kFourccCodecs[] = {
    {"H264", AV_CODEC_ID_H264}, {"X264", AV_CODEC_ID_H264}, {"AVC1", AV_CODEC_ID_H264},
    {"DAVC", AV_CODEC_ID_H264}, {"HEVC", AV_CODEC_ID_HEVC}, {"H265", AV_CODEC_ID_HEVC},
    {"XVID", AV_CODEC_ID_MPEG4}, {"DIVX", AV_CODEC_ID_MPEG4}, {"DX50", AV_CODEC_ID_MPEG4},
    {"FMP4", AV_CODEC_ID_MPEG4}, {"MP4V", AV_CODEC_ID_MPEG4}, {"M4S2", AV_CODEC_ID_MPEG4},
    {"DIV3", AV_CODEC_ID_MSMPEG4V3}, {"MP43", AV_CODEC_ID_MSMPEG4V3}, {"MP42", AV_CODEC_ID_MSMPEG4V2},
    {"MPG4", AV_CODEC_ID_MSMPEG4V1}, {"MJPG", AV_CODEC_ID_MJPEG}, {"AVRN", AV_CODEC_ID_MJPEG},
    {"HFYU", AV_CODEC_ID_HUFFYUV}, {"FFVH", AV_CODEC_ID_FFVHUFF}, {"FFV1", AV_CODEC_ID_FFV1},
    {"WMV1", AV_CODEC_ID_WMV1}, {"WMV2", AV_CODEC_ID_WMV2}, {"WMV3", AV_CODEC_ID_WMV3},
    {"WVC1", AV_CODEC_ID_VC1}, {"WMVA", AV_CODEC_ID_VC1}, {"FLV1", AV_CODEC_ID_FLV1},
    {"VP60", AV_CODEC_ID_VP6}, {"VP61", AV_CODEC_ID_VP6}, {"VP62", AV_CODEC_ID_VP6},
    {"VP6F", AV_CODEC_ID_VP6F}, {"VP80", AV_CODEC_ID_VP8}, {"VP90", AV_CODEC_ID_VP9},
    {"MPG1", AV_CODEC_ID_MPEG1VIDEO}, {"MPG2", AV_CODEC_ID_MPEG2VIDEO}, {"CVID", AV_CODEC_ID_CINEPAK},
    {"DVSD", AV_CODEC_ID_DVVIDEO}, {"I420", AV_CODEC_ID_RAWVIDEO}, {"YV12", AV_CODEC_ID_RAWVIDEO},
    {"YUY2", AV_CODEC_ID_RAWVIDEO}, {"UYVY", AV_CODEC_ID_RAWVIDEO}, {"MSVC", AV_CODEC_ID_MSVIDEO1},
    {"CRAM", AV_CODEC_ID_MSVIDEO1}, {"WHAM", AV_CODEC_ID_MSVIDEO1}, {"AVC3", AV_CODEC_ID_H264},
    {"HVC1", AV_CODEC_ID_HEVC}, {"HEV1", AV_CODEC_ID_HEVC}, {"JPEG", AV_CODEC_ID_MJPEG}, {"MJPA", AV_CODEC_ID_MJPEG},
    {"APCH", AV_CODEC_ID_PRORES}, {"APCN", AV_CODEC_ID_PRORES}, {"APCS", AV_CODEC_ID_PRORES},
    {"APCO", AV_CODEC_ID_PRORES}, {"AP4H", AV_CODEC_ID_PRORES}, {"AV01", AV_CODEC_ID_AV1}, {"VP09", AV_CODEC_ID_VP9},
};

// FLV's video codec ids: 2 Sorenson H.263, 3 screen video, 4 VP6, 5 VP6 with alpha, 6 screen
// video 2, 7 AVC.
AVCodecID FlvCodecId(int codec)
{
    switch (codec) {
    case 2: return AV_CODEC_ID_FLV1;
    case 3: return AV_CODEC_ID_FLASHSV;
    case 4: return AV_CODEC_ID_VP6F;
    case 5: return AV_CODEC_ID_VP6A;
    case 6: return AV_CODEC_ID_FLASHSV2;
    case 7: return AV_CODEC_ID_H264;
    default: return AV_CODEC_ID_NONE;
    }
}

struct CPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// One picture converted from whatever the decoder gives.
bool ToRgb(const AVFrame& frame, CPicture& picture)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (frame.width <= 0 || frame.height <= 0 || format == AV_PIX_FMT_NONE) {
        return false;
    }
    SwsContext* sws = sws_getContext(frame.width, frame.height, format, frame.width, frame.height,
                                     AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        return false;
    }
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgb.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 3, 0);
    uint8_t* dst[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {frame.width * 3, 0, 0, 0};
    const int rows = sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    sws_freeContext(sws);
    return rows == frame.height;
}

} // namespace

int CodecIdFor(const CVideoTrack& track)
{
    if (track.flvCodec != 0) {
        return FlvCodecId(track.flvCodec);
    }
    if (track.fourcc == 0 || track.fourcc == Tag("DIB ") || track.fourcc == Tag("RGB ")) {
        return AV_CODEC_ID_RAWVIDEO;
    }
    const uint32_t upper = UpperTag(track.fourcc);
    for (const CFourccCodec& entry : kFourccCodecs) {
        if (Tag(entry.fourcc) == upper) {
            return entry.id;
        }
    }
    return AV_CODEC_ID_NONE;
}

struct CFrameDecoder::CState {
    AVCodecContext* context = nullptr;
    ~CState() { avcodec_free_context(&context); }
};

CFrameDecoder::CFrameDecoder() : m_state(std::make_unique<CState>())
{
    // The library's notes (a full-range picture format, a damaged packet) are no news to
    // the user: a failed decode says so itself.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

CFrameDecoder::~CFrameDecoder() = default;

int CFrameDecoder::Open(const CVideoTrack& track)
{
    avcodec_free_context(&m_state->context);
    const auto id = static_cast<AVCodecID>(CodecIdFor(track));
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (codec == nullptr) {
        return kNoDecoder;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        return kDecodeFailed;
    }
    m_state->context = context;
    context->width = track.width;
    context->height = std::abs(track.height);
    context->codec_tag = track.flvCodec != 0 ? 0 : track.fourcc;
    context->bits_per_coded_sample = track.bitCount;
    context->thread_count = 1;
    std::vector<uint8_t> extra = track.extradata;
    // Uncompressed AVI pictures are stored bottom-up unless the height is negative.
    if (id == AV_CODEC_ID_RAWVIDEO && (track.fourcc == 0 || track.fourcc == Tag("DIB ")) && track.height > 0) {
        static const char kBottomUp[] = "BottomUp";
        extra.insert(extra.end(), kBottomUp, kBottomUp + sizeof kBottomUp);
        if (track.bitCount == 24) {
            context->pix_fmt = AV_PIX_FMT_BGR24;
        }
    }
    if (!extra.empty()) {
        context->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata == nullptr) {
            return kDecodeFailed;
        }
        std::memcpy(context->extradata, extra.data(), extra.size());
        context->extradata_size = static_cast<int>(extra.size());
    }
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&m_state->context);
        return kNoDecoder;
    }
    return 0;
}

int CFrameDecoder::Decode(CPacketSource& source, const CFramePick& pick, CPicture& picture)
{
    AVCodecContext* context = m_state->context;
    const auto& packets = source.Packets();
    if (context == nullptr || pick.frame >= packets.size() || pick.key > pick.frame) {
        return kDecodeFailed;
    }
    avcodec_flush_buffers(context);
    std::unique_ptr<AVPacket, CPacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, CFrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, CFrameDeleter> best(av_frame_alloc());
    if (!packet || !frame || !best) {
        return kDecodeFailed;
    }
    // Frames come out in presentation order from the key frame on; packets are sent until the
    // wanted one has come out (a decoder that reorders holds a few back), then the rest is
    // flushed.
    const bool byTime = source.Track().reordered;
    // In stored order, the wanted picture is the output that belongs to the last stored packet
    // up to the frame (an empty packet repeats the picture before it and gives no output of
    // its own). Reordered, it is the output stamped with the frame's presentation time.
    size_t stored = 0;
    for (size_t i = pick.key; i <= pick.frame; ++i) {
        stored += packets[i].empty ? 0 : 1;
    }
    if (stored == 0) {
        return kDecodeFailed;
    }
    const size_t wanted = stored - 1;
    const int64_t wantedTime = packets[pick.frame].timeMs;
    size_t outputs = 0;
    bool haveBest = false;
    bool done = false;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> palette;
    auto drain = [&]() {
        while (avcodec_receive_frame(context, frame.get()) == 0) {
            const bool take = byTime ? !done && frame->pts == wantedTime : outputs <= wanted;
            if (take) {
                av_frame_unref(best.get());
                av_frame_move_ref(best.get(), frame.get());
                haveBest = true;
                done = byTime;
            } else {
                av_frame_unref(frame.get());
            }
            ++outputs;
        }
        done = done || (!byTime && outputs > wanted);
    };
    for (size_t i = pick.key; i < packets.size() && !done; ++i) {
        if (packets[i].empty) {
            continue;
        }
        if (!source.Read(i, bytes)) {
            return kDecodeFailed;
        }
        if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
            return kDecodeFailed;
        }
        std::memcpy(packet->data, bytes.data(), bytes.size());
        // A palette goes with every packet: the decoder then shows each picture with the
        // palette in force for it, wherever the decoding starts.
        if (source.Palette(i, palette)) {
            uint32_t argb[AVPALETTE_COUNT] = {};
            for (size_t k = 0; k < AVPALETTE_COUNT && k < palette.size(); ++k) {
                argb[k] = 0xFF000000u | palette[k];
            }
            uint8_t* side = av_packet_new_side_data(packet.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
            if (side != nullptr) {
                std::memcpy(side, argb, AVPALETTE_SIZE);
            }
        }
        packet->pts = byTime ? packets[i].timeMs : static_cast<int64_t>(i);
        packet->dts = AV_NOPTS_VALUE;
        if (packets[i].key) {
            packet->flags |= AV_PKT_FLAG_KEY;
        }
        const int sent = avcodec_send_packet(context, packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            continue;   // a damaged packet: later ones may still give the picture
        }
        drain();
        // Reordered pictures come out a few packets late; past the next key frame after the
        // wanted one nothing more can belong to it.
        if (byTime && i > pick.frame && packets[i].key && i != pick.key) {
            break;
        }
    }
    if (!done) {
        avcodec_send_packet(context, nullptr);
        drain();
    }
    if (!haveBest || !ToRgb(*best, picture)) {
        return kDecodeFailed;
    }
    return 0;
}

int WritePng(const CPicture& picture, const std::wstring& path)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr || picture.width <= 0 || picture.height <= 0) {
        return kNoDecoder;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        return kDecodeFailed;
    }
    context->width = picture.width;
    context->height = picture.height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    context->time_base = AVRational{1, 25};
    std::unique_ptr<AVFrame, CFrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, CPacketDeleter> packet(av_packet_alloc());
    int code = kDecodeFailed;
    if (frame && packet && avcodec_open2(context, codec, nullptr) >= 0) {
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = picture.width;
        frame->height = picture.height;
        av_image_fill_arrays(frame->data, frame->linesize, picture.rgb.data(), AV_PIX_FMT_RGB24,
                             picture.width, picture.height, 1);
        if (avcodec_send_frame(context, frame.get()) >= 0 && avcodec_receive_packet(context, packet.get()) >= 0) {
            io::CFileWriter out;
            code = out.Create(path);
            if (code == 0) {
                out.Write(packet->data, static_cast<size_t>(packet->size));
                code = out.Close();
            }
        }
    }
    avcodec_free_context(&context);
    return code;
}

} // namespace clipwerk::preview
