#pragma once

#include <cstdint>
#include <string>

namespace clipwerk::media {

class CAudioFormatBlock;

// A movie reader: opened on a path, it hands out stored samples and the stream's timing.
class CDecMovie {
public:
    virtual ~CDecMovie() = default;

    // 0 or an error code. Opening an open reader closes it first.
    virtual int32_t Open(const std::wstring& path) = 0;
    // Rate, scale and length keep their values until the next Open.
    virtual void Close() {}
    // Frames per second, rate / scale; 0 when the scale is 0, which callers treat as a
    // file they cannot time.
    virtual double GetFrameRate() const
    {
        return m_scale == 0 ? 0.0 : static_cast<double>(m_rate) / static_cast<double>(m_scale);
    }
    // Number of frames.
    virtual int64_t GetLength() const { return m_length; }
    virtual const CAudioFormatBlock* GetAudioFormat() const { return nullptr; }

protected:
    uint32_t m_rate = 0;   // dwRate of the stream header
    uint32_t m_scale = 0;  // dwScale
    uint32_t m_length = 0; // dwLength
};

} // namespace clipwerk::media
