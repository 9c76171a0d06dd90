#pragma once

#include "FlvCodecConfig.h"
#include "FlvData.h"

#include <memory>

// The codec packet of a video body: a short header kept in memory, then the payload.
class CFlvVideoPacket : public CFlvData {
public:
    bool Save(CFlvWriteStream& out) override;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual const uint8_t* GetHeaderBytes(int& length) const = 0;

    CFlvRawData& GetPayload() { return m_payload; }
    const CFlvRawData& GetPayload() const { return m_payload; }

protected:
    uint8_t m_header[9] = {};

    // Reads the first n header bytes, within end.
    bool LoadHeader(CFlvReadStream& in, uint64_t end, size_t n);
    // Records the rest of the body as the payload and skips it.
    bool LoadPayload(CFlvReadStream& in, uint64_t end);

private:
    CFlvRawData m_payload;
};

// Sorenson H.263 (CodecID 2): 5 picture-header bytes, plus 2 or 4 for a coded size.
class CFlvVideoPacketH263 : public CFlvVideoPacket {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    int GetWidth() const override { return static_cast<int>(m_width); }
    int GetHeight() const override { return static_cast<int>(m_height); }
    const uint8_t* GetHeaderBytes(int& length) const override;

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_headerLength = 5;
};

// Screen video (CodecIDs 3 and 6): 4 bytes of block and picture sizes.
class CFlvVideoPacketScreen : public CFlvVideoPacket {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    int GetWidth() const override { return (m_header[0] & 0x0F) * 256 + m_header[1]; }
    int GetHeight() const override { return (m_header[2] & 0x0F) * 256 + m_header[3]; }
    const uint8_t* GetHeaderBytes(int& length) const override;
};

// VP6 (CodecID 4): the adjustment byte and the first 4 bytes of the frame.
class CFlvVideoPacketVP6 : public CFlvVideoPacket {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    int GetWidth() const override { return m_header[4] * 16 - (m_header[0] >> 4); }
    int GetHeight() const override { return m_header[3] * 16 - (m_header[0] & 0x0F); }
    const uint8_t* GetHeaderBytes(int& length) const override;
};

// VP6 with alpha (CodecID 5): adjustment byte, 3-byte alpha offset, first 4 frame bytes.
class CFlvVideoPacketVP6Alpha : public CFlvVideoPacket {
public:
    bool Load(CFlvReadStream& in, uint64_t end) override;
    int GetWidth() const override { return m_header[7] * 16 - (m_header[0] >> 4); }
    int GetHeight() const override { return m_header[6] * 16 - (m_header[0] & 0x0F); }
    const uint8_t* GetHeaderBytes(int& length) const override;
};

// H.264 (CodecID 7): AVCPacketType (0 configuration record, 1 frame, 2 end of sequence) and
// the 24-bit signed composition time offset, then the AVCC data.
class CFlvVideoPacketAVC : public CFlvVideoPacket {
public:
    static constexpr uint8_t kSequenceHeader = 0;
    static constexpr uint8_t kFrame = 1;
    static constexpr uint8_t kEndOfSequence = 2;

    bool Load(CFlvReadStream& in, uint64_t end) override;
    int GetWidth() const override { return m_config ? static_cast<int>(m_config->width) : 0; }
    int GetHeight() const override { return m_config ? static_cast<int>(m_config->height) : 0; }
    const uint8_t* GetHeaderBytes(int& length) const override;

    uint8_t GetPacketType() const { return m_header[0]; }
    // Milliseconds from decoding to presentation.
    int32_t GetCompositionTime() const;
    // The record a sequence header holds, or for a frame the one that applies to it.
    const std::shared_ptr<const CFlvAvcConfig>& GetConfig() const { return m_config; }
    void SetConfig(std::shared_ptr<const CFlvAvcConfig> config) { m_config = std::move(config); }

private:
    std::shared_ptr<const CFlvAvcConfig> m_config;
};
