// `info` for FLV files: a read-only walk over the tag headers (payloads are not read).

#include "io/FileIo.h"
#include "MediaInfo.h"

#include <algorithm>
#include <cstdio>

namespace clipwerk::ops {

namespace {
constexpr int kCannotOpen = 9001;
constexpr int kHeaderReadFailed = 9010;
constexpr int kNotFlv = 9011;

uint32_t Be24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | Be24(p + 1); }

const char* VideoCodecName(int id)
{
    switch (id) {
    case 2: return "Sorenson H.263 (2)";
    case 3: return "Screen video (3)";
    case 4: return "VP6 (4)";
    case 5: return "VP6 with alpha (5)";
    case 6: return "Screen video 2 (6)";
    case 7: return "AVC (7)";
    default: return "unknown video codec";
    }
}

const char* AudioCodecName(int id)
{
    static const char* const names[16] = {"PCM, platform endian (0)", "ADPCM (1)", "MP3 (2)", "PCM, little endian (3)",
                                          "Nellymoser 16 kHz (4)", "Nellymoser 8 kHz (5)", "Nellymoser (6)",
                                          "G.711 A-law (7)", "G.711 mu-law (8)", "reserved (9)", "AAC (10)",
                                          "Speex (11)", "reserved (12)", "reserved (13)", "MP3 8 kHz (14)",
                                          "device specific (15)"};
    return names[id & 15];
}

// The picture size of a Sorenson H.263 picture header (the bytes after the video header).
bool H263Size(const uint8_t* b, size_t n, unsigned& width, unsigned& height)
{
    if (n < 5) {
        return false;
    }
    static const unsigned fixed[8][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0}};
    const unsigned pictureSize = ((b[3] & 0x03u) << 1) | (b[4] >> 7);
    if (pictureSize == 0) {
        if (n < 7) {
            return false;
        }
        width = (b[4] & 0x7Fu) * 2 + (b[5] >> 7);
        height = (b[5] & 0x7Fu) * 2 + (b[6] >> 7);
    } else if (pictureSize == 1) {
        if (n < 9) {
            return false;
        }
        width = ((b[4] & 0x7Fu) * 256 + b[5]) * 2 + (b[6] >> 7);
        height = ((b[6] & 0x7Fu) * 256 + b[7]) * 2 + (b[8] >> 7);
    } else {
        width = fixed[pictureSize][0];
        height = fixed[pictureSize][1];
    }
    return true;
}

struct Track {
    int64_t count = 0;
    int64_t keys = 0;
    uint32_t first = 0;
    uint32_t last = 0;

    void Add(uint32_t ts, bool key)
    {
        if (count == 0) {
            first = ts;
        }
        last = ts;
        ++count;
        keys += key ? 1 : 0;
    }
    double Rate() const { return count > 1 && last > first ? (count - 1) * 1000.0 / (last - first) : 0.0; }
    // The last tag lasts as long as the average spacing.
    double EndSeconds() const
    {
        return count == 0 ? 0.0 : (last + (count > 1 ? double(last - first) / double(count - 1) : 0.0)) / 1000.0;
    }
};
} // namespace

int ReadFlvInfo(const std::wstring& path, CMediaInfo& info)
{
    io::CFileReader file;
    if (file.Open(path) != 0) {
        return kCannotOpen;
    }
    uint8_t header[9];
    if (!file.ReadAt(0, header, sizeof header)) {
        return kHeaderReadFailed;
    }
    if (header[0] != 'F' || header[1] != 'L' || header[2] != 'V') {
        return kNotFlv;
    }
    const uint32_t dataOffset = Be32(header + 5);
    if (dataOffset < 9) {
        return kHeaderReadFailed;
    }
    info.container = "FLV";
    Track video;
    Track audio;
    CStreamInfo v;
    v.kind = 'v';
    CStreamInfo a;
    a.kind = 'a';
    int64_t pos = int64_t{dataOffset} + 4;   // after PreviousTagSize 0
    uint8_t tag[11 + 16];
    while (pos + 11 <= file.Size()) {
        const int64_t got = file.ReadSomeAt(pos, tag, sizeof tag);
        if (got < 11) {
            break;
        }
        const uint32_t dataSize = Be24(tag + 1);
        const uint32_t ts = (uint32_t{tag[7]} << 24) | Be24(tag + 4);
        const size_t bodyBytes = std::min<size_t>(dataSize, static_cast<size_t>(got - 11));
        const uint8_t* body = tag + 11;
        // Sequence headers, end-of-sequence packets and bodies of the video header alone
        // are no frames.
        const bool avcNonFrame = (tag[0] & 0x1F) == 9 && bodyBytes >= 2 && (body[0] & 0x0F) == 7 && body[1] != 1;
        const bool aacConfig = (tag[0] & 0x1F) == 8 && bodyBytes >= 2 && (body[0] >> 4) == 10 && body[1] == 0;
        if (avcNonFrame || aacConfig || ((tag[0] & 0x1F) == 9 && dataSize == 1)) {
            if (avcNonFrame && video.count == 0) {
                v.codec = VideoCodecName(7);
            }
        } else if ((tag[0] & 0x1F) == 9 && bodyBytes >= 1) {
            const bool key = (body[0] >> 4) == 1;
            if (v.codec.empty()) {
                v.codec = VideoCodecName(body[0] & 0x0F);
            }
            unsigned w = 0;
            unsigned h = 0;
            const int codec = body[0] & 0x0F;
            if (v.detail.empty() && key && codec == 2 && H263Size(body + 1, bodyBytes - 1, w, h)) {
                v.detail = std::to_string(w) + "x" + std::to_string(h);
            } else if (v.detail.empty() && (codec == 3 || codec == 6) && bodyBytes >= 5) {
                // Screen video: 4-bit block size and 12-bit width, then the same for the height.
                w = (body[1] & 0x0Fu) * 256 + body[2];
                h = (body[3] & 0x0Fu) * 256 + body[4];
                v.detail = std::to_string(w) + "x" + std::to_string(h);
            }
            video.Add(ts, key);
        } else if ((tag[0] & 0x1F) == 8 && bodyBytes >= 1) {
            if (audio.count == 0) {
                static const char* const rates[4] = {"5512 Hz", "11025 Hz", "22050 Hz", "44100 Hz"};
                a.codec = AudioCodecName(body[0] >> 4);
                a.detail = std::string(rates[(body[0] >> 2) & 3]) + ", " + ((body[0] & 1) ? "stereo" : "mono") + ", " +
                           ((body[0] & 2) ? "16 bit" : "8 bit");
            }
            audio.Add(ts, true);
        }
        pos += 11 + int64_t{dataSize} + 4;
    }
    if (video.count > 0) {
        v.rate = video.Rate();
        v.count = video.count;
        v.keyCount = video.keys;
        info.streams.push_back(v);
    }
    if (audio.count > 0) {
        a.count = audio.count;
        a.countUnit = "tags";
        info.streams.push_back(a);
    }
    // A file need not start at 0: the duration runs from the first sample to the end.
    double start = 0.0;
    if (video.count > 0 || audio.count > 0) {
        const uint32_t first = video.count == 0   ? audio.first
                               : audio.count == 0 ? video.first
                                                  : std::min(video.first, audio.first);
        start = first / 1000.0;
    }
    info.startSeconds = start;
    info.durationSeconds = std::max(video.EndSeconds(), audio.EndSeconds()) - start;
    if (info.durationSeconds < 0) {
        info.durationSeconds = 0;
    }
    return 0;
}

} // namespace clipwerk::ops
