#include "PacketSource.h"

#include "flv/include/Tagloom.h"
#include "io/FileIo.h"

#include <algorithm>

namespace clipwerk::preview {

namespace {

constexpr int kCodecVp6 = 4;
constexpr int kCodecVp6Alpha = 5;
constexpr int kCodecAvc = 7;

// The picture bytes of a video tag body: after the video header byte, VP6's adjustment
// byte and AVC's packet type and composition offset are the decoder's configuration, not
// part of the frame.
size_t FrameStart(int codec)
{
    switch (codec) {
    case kCodecVp6:
    case kCodecVp6Alpha: return 2;
    case kCodecAvc: return 5;
    default: return 1;
    }
}

class CFlvPackets final : public CPacketSource {
public:
    int Open(const std::wstring& path)
    {
        CFlvFile file;
        int code = file.Open(path);
        if (code != 0) {
            return code;
        }
        std::vector<CFlvVideoTagInfo> tags;
        file.GetVideoTags(tags);
        file.Close();
        code = m_reader.Open(path);
        if (code != 0) {
            return code;
        }
        std::vector<uint8_t> body(8);
        for (const CFlvVideoTagInfo& tag : tags) {
            if (tag.bodySize < 2 || !m_reader.ReadAt(static_cast<int64_t>(tag.bodyOffset), body.data(),
                                                     std::min<size_t>(tag.bodySize, 5))) {
                continue;
            }
            const int codec = body[0] & 0x0F;
            if (m_track.flvCodec == 0) {
                m_track.flvCodec = codec;
            } else if (codec != m_track.flvCodec) {
                continue;   // a change of codec mid-stream: the first one is shown
            }
            const size_t start = FrameStart(codec);
            if (tag.bodySize <= start) {
                continue;
            }
            if (codec == kCodecAvc && body[1] != 1) {
                if (body[1] == 0 && m_track.extradata.empty()) {   // the sequence header
                    m_track.extradata.resize(tag.bodySize - start);
                    if (!m_reader.ReadAt(static_cast<int64_t>(tag.bodyOffset + start), m_track.extradata.data(),
                                         m_track.extradata.size())) {
                        m_track.extradata.clear();
                    }
                }
                continue;
            }
            if ((codec == kCodecVp6 || codec == kCodecVp6Alpha) && m_track.extradata.empty()) {
                m_track.extradata.push_back(body[1]);   // the picture's crop
            }
            CPacketInfo info;
            info.timeMs = tag.timeMs;
            if (codec == kCodecAvc) {
                // The composition offset: a signed 24-bit count of milliseconds.
                int32_t offset = (body[2] << 16) | (body[3] << 8) | body[4];
                if (offset & 0x800000) {
                    offset -= 0x1000000;
                }
                info.timeMs += offset;
                m_track.reordered = m_track.reordered || offset != 0;
            }
            info.key = tag.keyFrame;
            m_packets.push_back(info);
            m_places.push_back({tag.bodyOffset + start, tag.bodySize - static_cast<uint32_t>(start)});
        }
        if (m_packets.empty()) {
            return kNoVideo;
        }
        const int64_t step = m_packets.size() > 1 ? m_packets.back().timeMs - m_packets[m_packets.size() - 2].timeMs : 0;
        m_durationMs = m_packets.back().timeMs + std::max<int64_t>(step, 0);
        return 0;
    }

    const CVideoTrack& Track() const override { return m_track; }
    const std::vector<CPacketInfo>& Packets() const override { return m_packets; }
    int64_t DurationMs() const override { return m_durationMs; }

    bool Read(size_t index, std::vector<uint8_t>& bytes) override
    {
        if (index >= m_places.size()) {
            return false;
        }
        bytes.resize(m_places[index].size);
        return m_reader.ReadAt(static_cast<int64_t>(m_places[index].offset), bytes.data(), bytes.size());
    }

private:
    struct CPlace {
        uint64_t offset = 0;
        uint32_t size = 0;
    };
    io::CFileReader m_reader;
    CVideoTrack m_track;
    std::vector<CPacketInfo> m_packets;
    std::vector<CPlace> m_places;
    int64_t m_durationMs = 0;
};

} // namespace

int OpenFlvPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source)
{
    auto flv = std::make_unique<CFlvPackets>();
    const int code = flv->Open(path);
    if (code != 0) {
        return code;
    }
    source = std::move(flv);
    return 0;
}

} // namespace clipwerk::preview
