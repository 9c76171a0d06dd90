#include "MediaInfo.h"

#include "io/FileIo.h"
#include "OpsCommon.h"

#include <cstring>

namespace clipwerk::ops {

namespace {
// The ASF header object's GUID, 75B22630-668E-11CF-A6D9-00AA0062CE6C, as stored.
constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// A missing container layer gives the code of "a file format that doesn't correspond".
constexpr int kUnsupportedFormat = -3;
} // namespace

Container SniffContainer(const std::wstring& path)
{
    if (!IsRegularFile(path)) {
        return Container::Unknown;
    }
    io::CFileReader reader;
    uint8_t head[16] = {};
    if (reader.Open(path) != 0 || !reader.ReadAt(0, head, sizeof head)) {
        return Container::Unknown;
    }
    if (std::memcmp(head, "FLV", 3) == 0) {
        return Container::Flv;
    }
    if (std::memcmp(head, kAsfHeaderGuid, 16) == 0) {
        return Container::Asf;
    }
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
        return Container::Avi;
    }
    // WAV files past 4 GiB are RF64 or BW64 files.
    const bool riffLike =
        std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if (riffLike && std::memcmp(head + 8, "WAVE", 4) == 0) {
        return Container::Wav;
    }
    // ISO base media files start with a box: its type follows the 32-bit size.
    for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide", "styp", "pnot"}) {
        if (std::memcmp(head + 4, type, 4) == 0) {
            return Container::Mp4;
        }
    }
    return Container::Unknown;
}

int ReadMediaInfo(const std::wstring& path, [[maybe_unused]] CMediaInfo& info)
{
    switch (SniffContainer(path)) {
#ifdef CLIPWERK_HAVE_FLV
    case Container::Flv:
        return ReadFlvInfo(path, info);
#endif
#ifdef CLIPWERK_HAVE_AVI
    case Container::Avi:
        return ReadAviInfo(path, info);
    case Container::Wav:
        return ReadWavInfo(path, info);
#endif
#ifdef CLIPWERK_HAVE_MP4
    case Container::Mp4:
        return ReadMp4Info(path, info);
#endif
#ifdef CLIPWERK_HAVE_WMV
    case Container::Asf:
        return ReadAsfInfo(path, info);
#endif
    default:
        return kUnsupportedFormat;
    }
}

} // namespace clipwerk::ops
