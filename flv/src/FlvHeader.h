#pragma once

#include "FlvData.h"

#include <memory>

// The 9-byte file header and any bytes between it and the data offset, kept verbatim.
class CFlvHeader : public CFlvData {
public:
    static constexpr uint8_t kAudioFlag = 0x04;
    static constexpr uint8_t kVideoFlag = 0x01;

    bool Load(CFlvReadStream& in, uint64_t end) override;
    bool Save(CFlvWriteStream& out) override;

    const uint8_t* GetBytes() const { return m_bytes; }
    uint8_t GetFlags() const { return m_bytes[4]; }
    bool HasAudio() const { return (GetFlags() & kAudioFlag) != 0; }
    bool HasVideo() const { return (GetFlags() & kVideoFlag) != 0; }
    // Sets the audio and video flags; the other bits stay as read.
    void SetStreams(bool audio, bool video)
    {
        m_bytes[4] = static_cast<uint8_t>((m_bytes[4] & ~(kAudioFlag | kVideoFlag)) | (audio ? kAudioFlag : 0) |
                                          (video ? kVideoFlag : 0));
    }
    bool HasSignature() const { return m_bytes[0] == 'F' && m_bytes[1] == 'L' && m_bytes[2] == 'V'; }
    uint32_t GetExtraLength() const { return m_extraLength; }
    const uint8_t* GetExtraBytes() const { return m_extra.get(); }

private:
    uint8_t m_bytes[9] = {};
    std::unique_ptr<uint8_t[]> m_extra;
    uint32_t m_extraLength = 0;
};
