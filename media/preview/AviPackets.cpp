#include "PacketSource.h"

#include "avifile/AviFile.h"
#include "avifile/Palette.h"
#include "io/FileIo.h"

#include <algorithm>

namespace clipwerk::preview {

namespace {

using namespace clipwerk::avifile;

class CAviPackets final : public CPacketSource {
public:
    int Open(const std::wstring& path)
    {
        AviResult result = AVIFileOpen(m_file, path, OF_READ | OF_SHARE_DENY_WRITE);
        if (result != AVIERR_OK) {
            return result;
        }
        if (AVIFileGetStream(m_file, m_stream, streamtypeVIDEO, 0) != AVIERR_OK) {
            return kNoVideo;
        }
        AVISTREAMINFO info;
        std::vector<uint8_t> format;
        if (AVIStreamInfo(m_stream, info) != AVIERR_OK || AVIStreamReadFormat(m_stream, 0, format) != AVIERR_OK) {
            return kNoVideo;
        }
        BITMAPINFOHEADER header;
        if (!ParseBitmapInfoHeader(format.data(), format.size(), header)) {
            return kNoVideo;
        }
        m_track.fourcc = header.biCompression;
        m_track.width = header.biWidth;
        m_track.height = header.biHeight;
        m_track.bitCount = header.biBitCount;
        const size_t headerSize = std::clamp<size_t>(header.biSize, kBitmapInfoHeaderSize, format.size());
        m_track.extradata.assign(format.begin() + static_cast<std::ptrdiff_t>(headerSize), format.end());
        if (info.dwRate == 0 || info.dwScale == 0) {
            return kNoVideo;
        }
        const int64_t start = AVIStreamStart(m_stream);
        const int64_t length = AVIStreamLength(m_stream);
        m_first = start;
        m_packets.reserve(static_cast<size_t>(std::max<int64_t>(length, 0)));
        for (int64_t i = 0; i < length; ++i) {
            CPacketInfo packet;
            packet.timeMs = (start + i) * 1000 * static_cast<int64_t>(info.dwScale) / info.dwRate;
            packet.key = AVIStreamIsKeyFrame(m_stream, start + i);
            int64_t bytes = 0;
            AVIStreamRead(m_stream, start + i, 1, nullptr, 0, &bytes, nullptr);
            packet.empty = bytes <= 0;
            m_packets.push_back(packet);
        }
        m_durationMs = (start + length) * 1000 * static_cast<int64_t>(info.dwScale) / info.dwRate;
        PAVISTREAM audio;
        if (AVIFileGetStream(m_file, audio, streamtypeAUDIO, 0) == AVIERR_OK) {
            AVISTREAMINFO audioInfo;
            if (AVIStreamInfo(audio, audioInfo) == AVIERR_OK && audioInfo.dwRate != 0) {
                m_durationMs = std::max<int64_t>(m_durationMs, AVIStreamEnd(audio) * 1000 *
                                                                   static_cast<int64_t>(audioInfo.dwScale) / audioInfo.dwRate);
            }
            AVIStreamRelease(audio);
        }
        return 0;
    }

    ~CAviPackets() override
    {
        AVIStreamRelease(m_stream);
        AVIFileRelease(m_file);
    }

    const CVideoTrack& Track() const override { return m_track; }
    const std::vector<CPacketInfo>& Packets() const override { return m_packets; }
    int64_t DurationMs() const override { return m_durationMs; }

    bool Read(size_t index, std::vector<uint8_t>& bytes) override
    {
        const int64_t sample = m_first + static_cast<int64_t>(index);
        int64_t size = 0;
        if (AVIStreamRead(m_stream, sample, 1, nullptr, 0, &size, nullptr) != AVIERR_OK || size < 0) {
            return false;
        }
        bytes.resize(static_cast<size_t>(size));
        int64_t read = 0;
        return size == 0 || (AVIStreamRead(m_stream, sample, 1, bytes.data(), size, &read, nullptr) == AVIERR_OK &&
                             read == size);
    }

    bool Palette(size_t index, std::vector<uint32_t>& palette) override
    {
        std::vector<uint8_t> format;
        if (m_track.bitCount <= 0 || m_track.bitCount > 8 ||
            AVIStreamReadFormat(m_stream, m_first + static_cast<int64_t>(index), format) != AVIERR_OK) {
            return false;
        }
        palette = PaletteOf(format);
        return !palette.empty();
    }

private:
    PAVIFILE m_file;
    PAVISTREAM m_stream;
    CVideoTrack m_track;
    std::vector<CPacketInfo> m_packets;
    int64_t m_first = 0;
    int64_t m_durationMs = 0;
};

} // namespace

int OpenAviPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source)
{
    auto avi = std::make_unique<CAviPackets>();
    const int code = avi->Open(path);
    if (code != 0) {
        return code;
    }
    source = std::move(avi);
    return 0;
}

int OpenPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source)
{
    io::CFileReader probe;
    // The ASF header object's GUID begins 30 26 B2 75.
    uint8_t head[4] = {};
    if (probe.Open(path) == 0 && probe.ReadAt(0, head, sizeof head)) {
        if (head[0] == 'F' && head[1] == 'L' && head[2] == 'V') {
            return OpenFlvPackets(path, source);
        }
        if (head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75) {
            return OpenAsfPackets(path, source);
        }
    }
    // An MP4 or MOV file has no signature at its very start, but a box type at byte 4.
    uint8_t box[8] = {};
    if (probe.ReadAt(0, box, sizeof box) && box[0] != 'R') {
        const std::string type(reinterpret_cast<const char*>(box + 4), 4);
        if (type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "wide" || type == "skip") {
            return OpenMp4Packets(path, source);
        }
    }
    return OpenAviPackets(path, source);
}

CFramePick PickFrame(const std::vector<CPacketInfo>& packets, int64_t timeMs)
{
    CFramePick pick;
    if (packets.empty()) {
        return pick;
    }
    bool found = false;
    for (size_t i = 0; i < packets.size(); ++i) {
        const int64_t t = packets[i].timeMs;
        if (t <= timeMs && (!found || t >= packets[pick.frame].timeMs)) {
            pick.frame = i;
            found = true;
        }
    }
    if (!found) {
        for (size_t i = 1; i < packets.size(); ++i) {
            if (packets[i].timeMs < packets[pick.frame].timeMs) {
                pick.frame = i;
            }
        }
    }
    pick.key = pick.frame;
    while (pick.key > 0 && !packets[pick.key].key) {
        --pick.key;
    }
    return pick;
}

} // namespace clipwerk::preview
