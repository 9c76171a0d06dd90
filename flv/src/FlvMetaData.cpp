#include "FlvMetaData.h"

#include "FlvBytes.h"
#include "FlvHeader.h"
#include "FlvMemorySpooler.h"
#include "FlvStream.h"
#include "FlvTag.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Span of a stream in milliseconds: first to last time plus the last tag's duration.
int64_t StreamDuration(const CFlvTagList& tags)
{
    return tags.back()->time - tags.front()->time + tags.back()->duration;
}

// Bytes of the bodies from index from on, including each body's one-byte audio or video header.
uint64_t BodyBytes(const CFlvTagList& tags, size_t from)
{
    uint64_t bytes = 0;
    for (size_t i = from; i < tags.size(); ++i) {
        bytes += tags[i]->GetDataSize();
    }
    return bytes;
}


// The body of the script tag, built item by item.
class AmfBody {
public:
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    void Byte(uint8_t b) { m_bytes.push_back(b); }
    void BE32(uint32_t v)
    {
        uint8_t b[4];
        flvbytes::PutBE32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void String(const char* text)
    {
        const size_t n = std::strlen(text);
        uint8_t len[2];
        flvbytes::PutBE16(len, static_cast<uint32_t>(n));
        m_bytes.insert(m_bytes.end(), len, len + 2);
        m_bytes.insert(m_bytes.end(), text, text + n);
    }
    // A number value (marker and 8 bytes); returns the offset of its 8 bytes.
    size_t Number(double value)
    {
        Byte(0x00);
        const size_t at = m_bytes.size();
        uint8_t bytes[8];
        flvbytes::PutBE64(bytes, std::bit_cast<uint64_t>(value));
        m_bytes.insert(m_bytes.end(), bytes, bytes + 8);
        return at;
    }
    size_t Number(const char* name, double value)
    {
        String(name);
        ++m_properties;
        return Number(value);
    }
    void Boolean(const char* name, bool value)
    {
        String(name);
        ++m_properties;
        Byte(0x01);
        Byte(value ? 1 : 0);
    }
    void ObjectEnd()
    {
        Byte(0x00);
        Byte(0x00);
        Byte(0x09);
    }
    void CountProperty() { ++m_properties; }
    uint32_t Properties() const { return m_properties; }
    void PatchBE32(size_t at, uint32_t v) { flvbytes::PutBE32(m_bytes.data() + at, v); }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_properties = 0;
};

// What players expect as the sample rate of the sound formats that ignore SoundRate.
double SampleRate(uint8_t codec, uint8_t soundRate)
{
    switch (codec) {
    case 4: // Nellymoser 16 kHz
    case 11: // Speex
        return 16000;
    case 5: // Nellymoser 8 kHz
        return 8000;
    default:
        break;
    }
    static const double rates[4] = {5512, 11025, 22050, 44100};
    return rates[soundRate & 3];
}

constexpr size_t kArrayEntryBytes = 9; // number marker and 8 bytes

bool PutDouble(CFlvWriteStream& out, uint64_t at, double value)
{
    uint8_t bytes[8];
    flvbytes::PutBE64(bytes, std::bit_cast<uint64_t>(value));
    return out.Seek(at) && out.Write(bytes, 8) == 8;
}

} // namespace

bool CFlvMetaData::Load(CFlvReadStream&, uint64_t)
{
    return true;
}

bool CFlvMetaData::IsSeekPoint(const CFlvTag& tag)
{
    // A sequence header carries the key-frame type too, but no picture to start from.
    return tag.IsKeyFrame() && tag.IsCodedFrame();
}

void CFlvMetaData::Build(const CFlvHeader& header, const CFlvTagList& audio,
                         const CFlvTagList& video, const PictureSize& pictureSize)
{
    Accumulate(header, audio, video, pictureSize);
}

void CFlvMetaData::BuildAppended(const CFlvMetaData& b, const CFlvHeader& header, const CFlvTagList& audio,
                                 const CFlvTagList& video, const PictureSize& pictureSize)
{
    audioCodecId = b.audioCodecId;
    soundRate = b.soundRate;
    soundSize = b.soundSize;
    soundType = b.soundType;
    videoCodecId = b.videoCodecId;
    width = b.width;
    height = b.height;
    m_audioBytes = b.m_audioBytes;
    m_videoBytes = b.m_videoBytes;
    m_audioCounted = b.m_audioCounted;
    m_videoCounted = b.m_videoCounted;
    m_haveKeyFrame = b.m_haveKeyFrame;
    Accumulate(header, audio, video, pictureSize);
}

void CFlvMetaData::Accumulate(const CFlvHeader& header, const CFlvTagList& audio,
                              const CFlvTagList& video, const PictureSize& pictureSize)
{
    m_header = &header;
    m_video = &video;
    int64_t audioMs = 0;
    int64_t videoMs = 0;
    if (header.HasAudio() && !audio.empty() && m_audioCounted == 0) {
        const uint8_t b = audio.front()->GetBodyHeader();
        audioCodecId = b >> 4;
        soundRate = (b >> 2) & 3;
        soundSize = (b >> 1) & 1;
        soundType = b & 1;
    }
    if (header.HasVideo() && !m_haveKeyFrame) {
        for (size_t i = m_videoCounted; i < video.size(); ++i) {
            if (video[i]->IsKeyFrame()) {
                videoCodecId = static_cast<uint8_t>(video[i]->GetCodecId());
                uint32_t w = 0;
                uint32_t h = 0;
                if (pictureSize && pictureSize(*video[i], w, h)) {
                    width = w;
                    height = h;
                }
                m_haveKeyFrame = true;
                break;
            }
        }
    }
    if (header.HasAudio() && !audio.empty()) {
        m_audioBytes += BodyBytes(audio, m_audioCounted);
        audioMs = StreamDuration(audio);
        audioDataRate = (8.0 * static_cast<double>(m_audioBytes) / 1000.0) / (audioMs / 1000.0);
    }
    if (header.HasVideo() && !video.empty()) {
        m_videoBytes += BodyBytes(video, m_videoCounted);
        videoMs = StreamDuration(video);
        videoDataRate = (8.0 * static_cast<double>(m_videoBytes) / 1000.0) / (videoMs / 1000.0);
        frameRate = static_cast<double>(video.size()) / (videoMs / 1000.0);
    }
    m_audioCounted = audio.size();
    m_videoCounted = video.size();
    // From the first tag of either stream to the end of the last one of either: a stream
    // that starts late and ends last makes the file that much longer.
    bool any = false;
    int64_t first = 0;
    int64_t last = 0;
    for (const CFlvTagList* list : {&audio, &video}) {
        const bool counted = list == &audio ? header.HasAudio() : header.HasVideo();
        if (!counted || list->empty()) {
            continue;
        }
        const int64_t begin = list->front()->time;
        const int64_t end = list->back()->time + list->back()->duration;
        first = any ? std::min(first, begin) : begin;
        last = any ? std::max(last, end) : end;
        any = true;
    }
    duration = any ? static_cast<double>(last - first) / 1000.0 : 0.0;
}

bool CFlvMetaData::CheckJoinable(const CFlvMetaData& o)
{
    // What a decoder is set up for, the codec first. The frame rate is estimated from the
    // timestamps (B-frames and dropped frames move it) and decides nothing; nor do the
    // header fields that a compressed format ignores.
    // The fields of a stream that both files lack are 0 in both. SoundRate, SoundSize and SoundType are fixed for AAC (its configuration tells) and
    // SoundRate for Nellymoser 8 and 16 kHz and Speex; SoundSize counts for linear PCM only.
    const bool fixedRate = audioCodecId == 10 || audioCodecId == 4 || audioCodecId == 5 || audioCodecId == 11;
    const bool linear = audioCodecId == 0 || audioCodecId == 3;
    const char* difference = nullptr;
    if (videoCodecId != o.videoCodecId) {
        difference = "映像データのコーデックが異なります。";
    } else if (height != o.height) {
        difference = "映像データの高さが異なります。";
    } else if (width != o.width) {
        difference = "映像データの幅が異なります。";
    } else if (audioCodecId != o.audioCodecId) {
        difference = "音声データのコーデックが異なります。";
    } else if (audioCodecId != 10 && soundType != o.soundType) {
        difference = "音声のステレオ/モノが異なります。";
    } else if (!fixedRate && soundRate != o.soundRate) {
        difference = "音声のサンプリングレートが異なります。";
    } else if (linear && soundSize != o.soundSize) {
        difference = "音声の8Bit/16Bitが異なります。";
    }
    if (difference) {
        AddCheckError(difference);
        return false;
    }
    return true;
}

// The script body and where its late values go, built by one function for the save and for
// the size a cut will have.
struct CFlvMetaData::Layout {
    std::vector<uint8_t> body;
    size_t fileSizeAt = 0;
    size_t lastKeyAt = 0;
    size_t timesAt = 0;
    size_t positionsAt = 0;
    size_t keyFrames = 0; // entries of the key-frame index
};

CFlvMetaData::Layout CFlvMetaData::BuildBody(bool hasAudio, bool hasVideo, bool anyVideo,
                                             std::vector<uint32_t> keyTimes) const
{
    // The values players read first, in their order; then what players seek and show by.
    AmfBody body;
    body.Byte(0x02); // string
    body.String("onMetaData");
    body.Byte(0x08); // ECMA array: the count is patched once the properties are known
    const size_t countAt = body.Size();
    body.BE32(0);
    if (hasAudio) {
        body.Number("audiocodecid", audioCodecId);
        body.Number("audiodatarate", audioDataRate);
    }
    if (hasVideo) {
        body.Number("videocodecid", videoCodecId);
        body.Number("framerate", frameRate);
        body.Number("videodatarate", videoDataRate);
        // A file without pictures has no picture size to tell.
        body.Number("height", static_cast<double>(height));
        body.Number("width", static_cast<double>(width));
    }
    body.Number("duration", duration);

    // DataSize has 24 bits: an index that would not fit is left out rather than cut.
    const size_t indexBytes = 2 * kArrayEntryBytes * keyTimes.size() + 256;
    if (indexBytes > 0xFFFFFF - 512) {
        keyTimes.clear();
    }
    Layout layout;
    body.Boolean("hasVideo", hasVideo && anyVideo);
    body.Boolean("hasAudio", hasAudio);
    layout.fileSizeAt = body.Number("filesize", 0);
    if (hasAudio) {
        body.Number("audiosamplerate", SampleRate(audioCodecId, soundRate));
        body.Boolean("stereo", soundType == 1);
    }
    if (hasVideo) {
        layout.lastKeyAt = body.Number("lastkeyframetimestamp", keyTimes.empty() ? 0.0 : keyTimes.back() / 1000.0);
        body.String("keyframes");
        body.CountProperty();
        body.Byte(0x03); // object
        body.String("times");
        body.Byte(0x0A); // strict array
        body.BE32(static_cast<uint32_t>(keyTimes.size()));
        layout.timesAt = body.Size();
        for (uint32_t ms : keyTimes) {
            body.Number(ms / 1000.0);
        }
        body.String("filepositions");
        body.Byte(0x0A);
        body.BE32(static_cast<uint32_t>(keyTimes.size()));
        layout.positionsAt = body.Size();
        for (size_t k = 0; k < keyTimes.size(); ++k) {
            body.Number(0.0);
        }
        body.ObjectEnd();
    }
    body.ObjectEnd();
    body.PatchBE32(countAt, body.Properties());
    layout.keyFrames = keyTimes.size();
    layout.body = body.Bytes();
    return layout;
}

uint64_t CFlvMetaData::TagBytes(bool hasAudio, bool hasVideo, size_t keyFrames)
{
    const CFlvMetaData values;
    // The tag header, the body and the PreviousTagSize after it.
    return 11 + values.BuildBody(hasAudio, hasVideo, true, std::vector<uint32_t>(keyFrames, 0)).body.size() + 4;
}

bool CFlvMetaData::Save(CFlvWriteStream& out)
{
    const bool hasAudio = m_header && m_header->HasAudio();
    const bool hasVideo = m_header && m_header->HasVideo();
    const uint64_t tagAt = out.Position();

    std::vector<uint32_t> keyTimes;
    if (hasVideo && m_video) {
        for (const CFlvTag* t : *m_video) {
            if (IsSeekPoint(*t)) {
                keyTimes.push_back(t->GetTimeStamp());
            }
        }
    }
    const Layout layout = BuildBody(hasAudio, hasVideo, m_video && !m_video->empty(), std::move(keyTimes));

    // The patch writes the values where they landed: numbers at their 8 bytes, the arrays
    // from the marker of their first entry.
    const uint64_t bodyAt = tagAt + 11;
    m_fileSizeAt = bodyAt + layout.fileSizeAt;
    m_lastKeyAt = hasVideo ? bodyAt + layout.lastKeyAt : 0;
    m_timesAt = hasVideo ? bodyAt + layout.timesAt : 0;
    m_positionsAt = hasVideo ? bodyAt + layout.positionsAt : 0;
    m_reserved = layout.keyFrames;
    m_firstTagAt = 0;
    m_firstTagTime = 0;
    m_keyPositions.clear();
    m_keyTimes.clear();

    CFlvMemorySpooler spool;
    spool.AddCopy(layout.body.data(), layout.body.size());
    const auto total = static_cast<uint32_t>(spool.GetTotalSize());
    uint8_t tagHeader[11] = {};
    tagHeader[0] = 18;
    flvbytes::PutBE24(tagHeader + 1, total);
    if (out.Write(tagHeader, sizeof tagHeader) != sizeof tagHeader) {
        AddSystemError("メタデータのFLVタグヘッダ出力時にエラーが発生しました。", out.LastError());
        return false;
    }
    if (!spool.WriteTo(out)) {
        AddCheckError("メタデータのFLVスクリプトデータ出力時にエラーが発生しました。", &spool);
        return false;
    }
    uint8_t previous[4];
    flvbytes::PutBE32(previous, total + 11);
    if (out.Write(previous, sizeof previous) != sizeof previous) {
        AddSystemError("メタデータのPreviousTagSize出力時にエラーが発生しました。", out.LastError());
        return false;
    }
    return true;
}

void CFlvMetaData::NoteWritten(const CFlvTag& tag, uint64_t position, uint32_t stamp)
{
    if (m_firstTagAt == 0) {
        m_firstTagAt = position;
        m_firstTagTime = stamp;
    }
    if (m_keyPositions.size() < m_reserved && IsSeekPoint(tag)) {
        m_keyPositions.push_back(position);
        m_keyTimes.push_back(stamp);
    }
}

bool CFlvMetaData::Patch(CFlvWriteStream& out)
{
    const uint64_t end = out.Position();
    bool ok = m_fileSizeAt == 0 || PutDouble(out, m_fileSizeAt, static_cast<double>(end));
    if (m_reserved > 0) {
        // A save stopped early lists the key frames it wrote; the rest of the reserved room
        // repeats the last of them, so every entry still names a tag of the file.
        const bool none = m_keyPositions.empty();
        const uint64_t lastPos = none ? m_firstTagAt : m_keyPositions.back();
        const uint32_t lastTime = none ? m_firstTagTime : m_keyTimes.back();
        std::vector<uint8_t> times(m_reserved * kArrayEntryBytes, 0);
        std::vector<uint8_t> positions(m_reserved * kArrayEntryBytes, 0);
        for (size_t k = 0; k < m_reserved; ++k) {
            const bool written = k < m_keyPositions.size();
            const double t = (written ? m_keyTimes[k] : lastTime) / 1000.0;
            const auto p = static_cast<double>(written ? m_keyPositions[k] : lastPos);
            flvbytes::PutBE64(times.data() + k * kArrayEntryBytes + 1, std::bit_cast<uint64_t>(t));
            flvbytes::PutBE64(positions.data() + k * kArrayEntryBytes + 1, std::bit_cast<uint64_t>(p));
        }
        ok = ok && out.Seek(m_timesAt) && out.Write(times.data(), times.size()) == times.size();
        ok = ok && out.Seek(m_positionsAt) && out.Write(positions.data(), positions.size()) == positions.size();
        const double lastKey = none ? 0.0 : m_keyTimes.back() / 1000.0;
        ok = ok && PutDouble(out, m_lastKeyAt, lastKey);
    }
    return out.Seek(end) && ok;
}
