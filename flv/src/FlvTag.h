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

// One tag: the 11-byte tag header kept verbatim, and its body.
class CFlvTag : public CFlvData {
public:
    static constexpr uint8_t kAudio = 8;
    static constexpr uint8_t kVideo = 9;
    static constexpr uint8_t kScript = 18;

    // end: the end of the file; a body that would reach past it is refused.
    bool Load(CFlvReadStream& in, uint64_t end) override;
    bool Save(CFlvWriteStream& out) override;

    uint8_t GetTagType() const { return m_header[0]; }
    uint32_t GetDataSize() const;
    uint32_t GetTimeStamp() const;
    void SetTimeStamp(uint32_t ms);
    const uint8_t* GetHeaderBytes() const { return m_header; }

    // Time to the next tag of the same kind, in milliseconds (set when the file is opened).
    uint32_t duration = 0;
    // The tag's time in milliseconds on a timeline that never steps back or wraps: the
    // stored 32-bit timestamp as read, continued past a backward step or a wrap of it, and
    // the renumbered time after an edit. Every computation of times uses it.
    int64_t time = 0;

    CFlvAudioData* GetAudioData() const;
    CFlvVideoData* GetVideoData() const;
    // An H.264 or AAC sequence header: it describes the stream and is no frame of it.
    bool IsCodecConfig() const;
    // An H.264 end-of-sequence packet.
    bool IsEndOfSequence() const;
    // A video tag whose body is the video header byte alone.
    bool IsHeaderOnlyVideo() const;
    // An audio or video tag that carries a frame: one of the stream's timed samples.
    bool IsCodedFrame() const;
    // The stream that the payload of an audio or video tag is copied from.
    const CFlvReadStream* GetPayloadSource() const;
    // Whether Load failed because DataSize points past the end of the file.
    bool IsPastEnd() const { return m_pastEnd; }
    // An audio or video tag with DataSize 0: not even the sound or video header byte, so
    // nothing to play; such a tag is skipped.
    bool IsEmpty() const { return !m_body && (GetTagType() == kAudio || GetTagType() == kVideo); }

private:
    uint8_t m_header[11] = {};
    std::unique_ptr<CFlvData> m_body;
    bool m_pastEnd = false;
};
