#pragma once

#include "preview/PacketSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Pictures from stored video packets, decoded with libavcodec and converted to RGB.
namespace clipwerk::preview {

struct CPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;   // width * height * 3 bytes, rows top to bottom
};

// "No picture for this codec": the installed decoder does not know the stream's codec.
inline constexpr int kNoDecoder = -3;
// The packets did not decode into a picture.
inline constexpr int kDecodeFailed = -1;

class CFrameDecoder {
public:
    CFrameDecoder();
    ~CFrameDecoder();
    CFrameDecoder(const CFrameDecoder&) = delete;
    CFrameDecoder& operator=(const CFrameDecoder&) = delete;

    // 0, or kNoDecoder when the codec is unknown to the installed libavcodec.
    int Open(const CVideoTrack& track);
    // Decodes packets key .. frame of the source and returns the picture of the frame.
    int Decode(CPacketSource& source, const CFramePick& pick, CPicture& picture);

private:
    struct CState;
    std::unique_ptr<CState> m_state;
};

// The libavcodec codec id for a stream, or 0 (AV_CODEC_ID_NONE) when none is known.
int CodecIdFor(const CVideoTrack& track);

// The picture as a PNG file, written through the program's output mechanism. 0 or a code.
int WritePng(const CPicture& picture, const std::wstring& path);

} // namespace clipwerk::preview
