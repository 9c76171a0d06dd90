#include "PacketSource.h"

#include "io/RiffFormats.h"
#include "wmf/AsfDemuxer.h"
#include "wmf/WmfGuids.h"

#include <algorithm>

namespace clipwerk::preview {

namespace {

using namespace clipwerk::wmf;
using namespace clipwerk::wmf::asf;

// VIDEOINFOHEADER: two rectangles, bit rate, error rate and frame time before the picture's
// BITMAPINFOHEADER.
constexpr size_t kVideoInfoHeaderSize = 48;

// The samples of an ASF file's first video stream. The packets hold no index of samples, so
// opening reads every packet once and remembers the samples' times; a picture is then read
// again from the packet the demuxer starts at for its key frame's time, and the samples of
// one decode follow each other.
class CAsfPackets final : public CPacketSource {
public:
    int Open(const std::wstring& path)
    {
        auto file = std::make_unique<CAsfFileSource>();
        if (file->Open(path) != 0 || m_demuxer.Open(std::move(file)) != S_OK) {
            return 1002;
        }
        const CAsfHeader& header = m_demuxer.Header();
        const CWMStreamData* video = nullptr;
        for (const CWMStreamData& stream : header.profile.streams) {
            if (stream.majorType == WMMEDIATYPE_Video && stream.formatType == WMFORMAT_VideoInfo) {
                video = &stream;
                break;
            }
        }
        io::BITMAPINFOHEADER bitmap;
        if (video == nullptr || video->format.size() < kVideoInfoHeaderSize ||
            !io::ParseBitmapInfoHeader(video->format.data() + kVideoInfoHeaderSize,
                                       video->format.size() - kVideoInfoHeaderSize, bitmap)) {
            return kNoVideo;
        }
        m_stream = video->number;
        m_track.fourcc = bitmap.biCompression;
        m_track.width = bitmap.biWidth;
        m_track.height = bitmap.biHeight;
        m_track.bitCount = bitmap.biBitCount;
        const size_t extra = kVideoInfoHeaderSize + io::kBitmapInfoHeaderSize;
        if (video->format.size() > extra) {
            m_track.extradata.assign(video->format.begin() + static_cast<std::ptrdiff_t>(extra), video->format.end());
        }
        m_prerollMs = static_cast<int64_t>(header.file.preroll);

        CAsfSample sample;
        int64_t end = 0;
        HRESULT hr = S_OK;
        while ((hr = m_demuxer.NextSample(sample)) == S_OK) {
            const int64_t timeMs = static_cast<int64_t>(sample.presentationTime) - m_prerollMs;
            end = std::max<int64_t>(end, timeMs + static_cast<int64_t>(sample.duration / 10000));
            if (sample.stream == m_stream) {
                m_packets.push_back({timeMs, sample.keyFrame, sample.data.empty()});
            }
            m_demuxer.RecycleBuffer(std::move(sample.data));
        }
        if (hr != S_FALSE) {
            return 1002;
        }
        m_durationMs = end;
        for (size_t i = 1; i < m_packets.size(); ++i) {
            m_track.reordered = m_track.reordered || m_packets[i].timeMs < m_packets[i - 1].timeMs;
        }
        m_next = m_packets.size();
        return m_packets.empty() ? kNoVideo : 0;
    }

    const CVideoTrack& Track() const override { return m_track; }
    const std::vector<CPacketInfo>& Packets() const override { return m_packets; }
    int64_t DurationMs() const override { return m_durationMs; }

    bool Read(size_t index, std::vector<uint8_t>& bytes) override
    {
        if (index >= m_packets.size()) {
            return false;
        }
        const int64_t wanted = m_packets[index].timeMs;
        const bool follows = index == m_next;
        if (!follows) {
            m_demuxer.StartNear(static_cast<uint64_t>(std::max<int64_t>(wanted, 0)) * 10000);
        }
        m_next = m_packets.size();
        CAsfSample sample;
        while (m_demuxer.NextSample(sample) == S_OK) {
            const int64_t timeMs = static_cast<int64_t>(sample.presentationTime) - m_prerollMs;
            if (sample.stream == m_stream && timeMs == wanted) {
                bytes = std::move(sample.data);
                m_next = index + 1;
                return true;
            }
            const bool passed = sample.stream == m_stream && follows;
            m_demuxer.RecycleBuffer(std::move(sample.data));
            if (passed) {
                return false;   // the next sample is another one than the index said
            }
            // After a fresh start, samples before the wanted one may come first; past it by a
            // long way, it is not there.
            if (!follows && sample.stream == m_stream && timeMs > wanted + kSearchSlackMs) {
                return false;
            }
        }
        return false;
    }

private:
    // How far past the wanted time a fresh start reads before giving up: B-frames are sent
    // up to a few frames ahead of their time.
    static constexpr int64_t kSearchSlackMs = 5000;

    CAsfDemuxer m_demuxer;
    WORD m_stream = 0;
    CVideoTrack m_track;
    std::vector<CPacketInfo> m_packets;
    int64_t m_prerollMs = 0;
    int64_t m_durationMs = 0;
    size_t m_next = 0;
};

} // namespace

int OpenAsfPackets(const std::wstring& path, std::unique_ptr<CPacketSource>& source)
{
    auto asf = std::make_unique<CAsfPackets>();
    const int code = asf->Open(path);
    if (code != 0) {
        return code;
    }
    source = std::move(asf);
    return 0;
}

} // namespace clipwerk::preview
