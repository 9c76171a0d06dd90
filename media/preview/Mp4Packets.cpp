#include "PacketSource.h"

#include "mp4/DecMP4.h"

#include <algorithm>

namespace clipwerk::preview {

namespace {

uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The codec configuration inside the first visual sample entry of an stsd box: the payload
// of its avcC or hvcC child, or the decoder-specific information of its esds (MPEG-4 Part 2).
std::vector<uint8_t> ConfigOf(const std::vector<uint8_t>& stsd)
{
    // stsd: size, type, version and flags, entry count; then the entry's size and type, and
    // 78 bytes of the visual sample entry before its child boxes.
    constexpr size_t kEntry = 16;
    constexpr size_t kChildren = kEntry + 8 + 78;
    if (stsd.size() < kChildren) {
        return {};
    }
    const size_t entryEnd = std::min<size_t>(stsd.size(), kEntry + Be32(stsd.data() + kEntry));
    for (size_t at = kChildren; at + 8 <= entryEnd;) {
        const uint32_t size = Be32(stsd.data() + at);
        const uint32_t type = Be32(stsd.data() + at + 4);
        if (size < 8 || at + size > entryEnd) {
            break;
        }
        if (type == 0x61766343 || type == 0x68766343) {   // avcC, hvcC
            return {stsd.begin() + static_cast<std::ptrdiff_t>(at + 8), stsd.begin() + static_cast<std::ptrdiff_t>(at + size)};
        }
        if (type == 0x65736473) {   // esds: find the decoder-specific information (tag 5)
            for (size_t p = at + 12; p + 2 < at + size; ++p) {
                if (stsd[p] != 5) {
                    continue;
                }
                size_t length = 0;
                size_t q = p + 1;
                for (int i = 0; i < 4 && q < at + size; ++i, ++q) {
                    length = (length << 7) | (stsd[q] & 0x7F);
                    if ((stsd[q] & 0x80) == 0) {
                        ++q;
                        break;
                    }
                }
                if (q + length <= at + size && length > 0) {
                    return {stsd.begin() + static_cast<std::ptrdiff_t>(q),
                            stsd.begin() + static_cast<std::ptrdiff_t>(q + length)};
                }
            }
        }
        at += size;
    }
    return {};
}

// FourCCs as AVI would store them, in the byte order the decoder table reads.
uint32_t LittleEndianType(uint32_t type)
{
    return ((type >> 24) & 0xFF) | ((type >> 8) & 0xFF00) | ((type << 8) & 0xFF0000) | (type << 24);
}

class CMp4Packets final : public CPacketSource {
public:
    int Open(const std::wstring& path)
    {
        const int code = m_file.Open(path);
        if (code != 0) {
            return code;
        }
        const mp4::CMp4Movie& movie = m_file.Movie();
        const auto video = std::find_if(movie.tracks.begin(), movie.tracks.end(), [](const mp4::CMp4Track& t) {
            return t.kind == mp4::TrackKind::Video && !t.samples.empty() && t.timescale != 0;
        });
        if (video == movie.tracks.end()) {
            return kNoVideo;
        }
        m_track = &*video;
        m_video.fourcc = LittleEndianType(video->codec);
        m_video.width = video->width;
        m_video.height = video->height;
        m_video.extradata = ConfigOf(video->stsd);
        // Times as the presentation shows them: the edit list's start of the shown media at 0,
        // after its lead-in pause.
        const int64_t shown = video->ShownMediaStart();
        const int64_t leadMs = movie.timescale == 0 ? 0 : video->LeadInMovieUnits() * 1000 / movie.timescale;
        m_packets.reserve(video->samples.size());
        for (const mp4::CMp4Sample& sample : video->samples) {
            CPacketInfo info;
            info.timeMs = (sample.Pts() - shown) * 1000 / video->timescale + leadMs;
            info.key = sample.Key();
            info.empty = sample.Size() == 0;
            m_video.reordered = m_video.reordered || sample.cts != video->samples.front().cts;
            m_packets.push_back(info);
        }
        m_durationMs = static_cast<int64_t>(movie.DurationSeconds() * 1000.0);
        return 0;
    }

    const CVideoTrack& Track() const override { return m_video; }
    const std::vector<CPacketInfo>& Packets() const override { return m_packets; }
    int64_t DurationMs() const override { return m_durationMs; }

    bool Read(size_t index, std::vector<uint8_t>& bytes) override
    {
        if (index >= m_track->samples.size()) {
            return false;
        }
        const mp4::CMp4Sample& sample = m_track->samples[index];
        bytes.resize(sample.Size());
        return m_file.File().ReadAt(sample.offset, bytes.data(), bytes.size());
    }

private:
    mp4::CDecMP4 m_file;
    const mp4::CMp4Track* m_track = nullptr;
    CVideoTrack m_video;
    std::vector<CPacketInfo> m_packets;
    int64_t m_durationMs = 0;
};

} // namespace

int OpenMp4Packets(const std::wstring& path, std::unique_ptr<CPacketSource>& source)
{
    auto mp4 = std::make_unique<CMp4Packets>();
    const int code = mp4->Open(path);
    if (code != 0) {
        return code;
    }
    source = std::move(mp4);
    return 0;
}

} // namespace clipwerk::preview
