#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The video packets of a file as our own readers store them, for the preview's pictures: the
// very bytes a cut copies, with their times and key-frame flags. No Qt, no container library.
namespace clipwerk::preview {

// What a decoder needs to know of the picture stream.
struct CVideoTrack {
    uint32_t fourcc = 0;               // the stored compression FourCC (AVI, ASF), or 0
    int flvCodec = 0;                  // the FLV video codec id, or 0
    int width = 0;
    int height = 0;
    int bitCount = 0;                  // for uncompressed pictures
    std::vector<uint8_t> extradata;    // codec configuration (after BITMAPINFOHEADER, avcC, …)
    // Packets are stored in decoding order and their times are presentation times that may
    // run out of that order (B-frames with composition offsets): a picture is then found by
    // its time instead of by its place.
    bool reordered = false;
};

struct CPacketInfo {
    int64_t timeMs = 0;   // presentation time of the frame in the file's timeline
    bool key = false;
    bool empty = false;   // a stored "drop frame": no bytes, the previous picture stays
};

class CPacketSource {
public:
    virtual ~CPacketSource() = default;
    virtual const CVideoTrack& Track() const = 0;
    virtual const std::vector<CPacketInfo>& Packets() const = 0;
    // The stored bytes of packet i; false on a read error.
    virtual bool Read(size_t index, std::vector<uint8_t>& bytes) = 0;
    // For pictures of 8 bits or fewer a pixel: the palette in force for packet i (what the
    // stream format gives, with the stream's palette changes up to it), as 0x00RRGGBB
    // values. False where the stream has none.
    virtual bool Palette(size_t index, std::vector<uint32_t>& palette)
    {
        (void)index;
        (void)palette;
        return false;
    }
    // The file's duration in milliseconds (the end of its longest stream).
    virtual int64_t DurationMs() const = 0;
};

// Opens the picture stream of an AVI file. Returns 0 and the source, or an error code:
// the file's own open error, or kNoVideo.
inline constexpr int kNoVideo = 1006;
int OpenAviPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source);
// The same for the video tags of an FLV file.
int OpenFlvPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source);
// The same for the first video stream of an ASF (WMV) file.
int OpenAsfPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source);
// The same for the first video track of an MP4 or MOV file.
int OpenMp4Packets(const std::wstring& path, std::unique_ptr<CPacketSource>& source);
// Any of them, by what the file holds ("FLV" or a RIFF AVI at its start).
int OpenPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source);

// The packet shown at a time: the one with the latest presentation time at or before it (the
// first one for a time before them all), and the key frame a decoder must start from to show
// it (the last key frame before it in the stored order).
struct CFramePick {
    size_t frame = 0;
    size_t key = 0;
};
CFramePick PickFrame(const std::vector<CPacketInfo>& packets, int64_t timeMs);

} // namespace clipwerk::preview
