#pragma once

#include "FlvData.h"
#include "FlvVideoPacket.h"

#include <memory>

// Audio body: one header byte (SoundFormat, SoundRate, SoundSize, SoundType), then payload.
class CFlvAudioData : public CFlvData {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    bool Save(CFlvWriteStream& out) override;

    static constexpr int kAac = 10;

    uint8_t GetHeader() const { return m_header; }
    int GetSoundFormat() const { return m_header >> 4; }
    CFlvRawData& GetPayload() { return m_payload; }
    const CFlvRawData& GetPayload() const { return m_payload; }
    // AAC: the AACPacketType (0 AudioSpecificConfig, 1 raw frame) that starts the payload.
    bool IsAacSequenceHeader() const { return GetSoundFormat() == kAac && m_aacPacketType == 0; }
    // The AudioSpecificConfig of an AAC sequence header; null for any other tag.
    const std::shared_ptr<const CFlvAacConfig>& GetAacConfig() const { return m_aacConfig; }

private:
    uint8_t m_header = 0;
    int m_aacPacketType = -1;
    CFlvRawData m_payload;
    std::shared_ptr<const CFlvAacConfig> m_aacConfig;
};

// Video body: one header byte (FrameType, CodecID), then the codec's packet.
class CFlvVideoData : public CFlvData {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    bool Save(CFlvWriteStream& out) override;

    uint8_t GetHeader() const { return m_header; }
    int GetFrameType() const { return m_header >> 4; }
    int GetCodecId() const { return m_header & 0x0F; }
    bool IsKeyFrame() const { return GetFrameType() == 1; }
    // Null for a body of the video header byte alone (an end marker some muxers write).
    CFlvVideoPacket* GetPacket() const { return m_packet.get(); }
    CFlvVideoPacketAVC* GetAvcPacket() const
    {
        return GetCodecId() == 7 ? static_cast<CFlvVideoPacketAVC*>(m_packet.get()) : nullptr;
    }

private:
    uint8_t m_header = 0;
    std::unique_ptr<CFlvVideoPacket> m_packet;
};

// Script data body: kept whole as payload, never parsed.
class CFlvScriptDataObject : public CFlvData {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    bool Save(CFlvWriteStream& out) override;

private:
    CFlvRawData m_payload;
};

// One tag as an entry of the file's index: where it lies in its source, its kind and the few
// facts of its body that editing needs (frame type, codec, sequence header or frame, the
// composition time), and its times. The body stays in the file: CFlvTagBody reads it where
// its bytes are needed (exports, configurations, the picture size), and Save copies it.
// The entry knows neither its source (the block of the file's index that holds it does,
// see FlvTagIndex.h) nor its stored timestamp (read again from the file when it is copied
// unchanged): 26 bytes, so that a day of recording fits in a few hundred megabytes.
class __attribute__((packed)) CFlvTag {
public:
    static constexpr uint8_t kAudio = 8;
    static constexpr uint8_t kVideo = 9;
    static constexpr uint8_t kScript = 18;
    // Positions from 2^48 bytes (256 TiB) on do not fit the entry: Open refuses such a file.
    static constexpr uint64_t kPositionLimit = uint64_t{1} << 48;

    // Reads the tag at the current position of in (end: the end of the file; a body that
    // would reach past it is refused). The body is parsed once, to check it and learn what
    // it is; on failure the entries go to errors, innermost first.
    bool Load(CFlvReadStream& in, uint64_t end, CFlvErrorHandler& errors);
    // Writes the tag, copied from source (the file it was loaded from): its header as stored,
    // with the renumbered timestamp once an edit gave it one, then its body. stamp is the
    // timestamp written. Entries of a failure go to errors.
    bool Save(CFlvReadStream& source, CFlvWriteStream& out, CFlvErrorHandler& errors, uint32_t& stamp) const;

    uint8_t GetTagType() const { return kTypes[m_type]; }
    uint32_t GetDataSize() const { return static_cast<uint32_t>(m_size); }
    // The 32-bit timestamp of the tag's time: as stored, or as renumbered by an edit; FLV
    // times wrap past 2^32 ms. (A file whose clock steps back keeps its stored timestamps
    // when it is saved unedited, while this gives the continued time.)
    uint32_t GetTimeStamp() const { return static_cast<uint32_t>(time); }
    // Gives the tag a new time; Save then writes it as the timestamp.
    void Renumber(int64_t ms)
    {
        time = ms;
        m_flags = m_flags | kRenumbered;
    }
    // Where the 11-byte tag header begins in the source; the body follows it.
    uint64_t GetPosition() const { return m_position; }
    // The first byte of the body: the sound header (SoundFormat, rate, size, type) or the
    // video header (FrameType, CodecID); 0 for a tag without body.
    uint8_t GetBodyHeader() const { return static_cast<uint8_t>(m_bodyHeader); }
    int GetSoundFormat() const { return GetBodyHeader() >> 4; }
    int GetCodecId() const { return GetBodyHeader() & 0x0F; }
    bool IsKeyFrame() const { return m_type == kVideoKind && (GetBodyHeader() >> 4) == 1; }
    // Milliseconds from decoding to showing an H.264 frame; 0 for any other tag.
    int32_t GetCompositionTime() const { return static_cast<int32_t>(m_cts); }

    // The tag's time in milliseconds on a timeline that never steps back or wraps: the
    // stored 32-bit timestamp as read, continued past a backward step or a wrap of it, and
    // the renumbered time after an edit. Every computation of times uses it. (A bit-field,
    // as every field of the packed entry: a reference to it is to a copy, never to an
    // unaligned place.)
    int64_t time : 64 = 0;

    // An H.264 or AAC sequence header: it describes the stream and is no frame of it.
    bool IsCodecConfig() const { return (m_flags & kConfig) != 0; }
    // An H.264 end-of-sequence packet.
    bool IsEndOfSequence() const { return (m_flags & kEndOfSequence) != 0; }
    // A video tag whose body is the video header byte alone.
    bool IsHeaderOnlyVideo() const { return (m_flags & kHeaderOnly) != 0; }
    // An audio or video tag that carries a frame: one of the stream's timed samples.
    bool IsCodedFrame() const;
    // Whether Load failed because DataSize points past the end of the file.
    bool IsPastEnd() const { return (m_flags & kPastEnd) != 0; }
    // An audio or video tag with DataSize 0: not even the sound or video header byte, so
    // nothing to play; such a tag is skipped.
    bool IsEmpty() const { return m_size == 0 && (m_type == kAudioKind || m_type == kVideoKind); }

private:
    static constexpr uint8_t kConfig = 1;
    static constexpr uint8_t kEndOfSequence = 2;
    static constexpr uint8_t kHeaderOnly = 4;
    static constexpr uint8_t kPastEnd = 8;
    static constexpr uint8_t kRenumbered = 16;
    // The TagType in two bits: the three kinds a file holds, and 0 for any other value.
    static constexpr uint8_t kAudioKind = 1;
    static constexpr uint8_t kVideoKind = 2;
    static constexpr uint8_t kScriptKind = 3;
    static constexpr uint8_t kTypes[4] = {0, kAudio, kVideo, kScript};

    uint64_t m_position : 48 = 0;
    uint64_t m_bodyHeader : 8 = 0;
    uint64_t m_type : 2 = 0;
    uint64_t m_flags : 6 = 0;

public:
    // Time to the next tag of the same kind, in milliseconds (set when the file is opened).
    uint32_t duration : 32 = 0;

private:
    uint64_t m_size : 24 = 0; // DataSize
    int64_t m_cts : 24 = 0;   // CompositionTime, a signed 24-bit field of the AVC packet
};
static_assert(sizeof(CFlvTag) == 26, "the index entry of a tag");

// The body of one tag, read from its source for as long as it is needed.
class CFlvTagBody {
public:
    // Reads the body of tag from source, the file it lies in; false with the entries in
    // Errors() when it cannot be read.
    bool Load(const CFlvTag& tag, CFlvReadStream* source);
    CFlvAudioData* GetAudioData() const;
    CFlvVideoData* GetVideoData() const;
    const CFlvErrorHandler& Errors() const { return m_errors; }

private:
    uint8_t m_type = 0;
    std::unique_ptr<CFlvData> m_body;
    CFlvErrorHandler m_errors;
};
