#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "WmfInterfaces.h"

// The runtime's sample buffer: an owned byte block behind INSSBuffer.
namespace clipwerk::wmf {

class CWMSampleBuffer final : public INSSBuffer {
public:
    // A buffer of maxLength bytes, length 0, one reference for the caller.
    static CWMSampleBuffer* Create(DWORD maxLength);
    // A buffer holding a copy of size bytes.
    static CWMSampleBuffer* CreateFrom(const void* data, DWORD size);
    // A buffer that takes over the bytes (no copy); its length and maximum are their size,
    // which must fit a DWORD.
    static CWMSampleBuffer* CreateFrom(std::vector<uint8_t>&& bytes);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetLength(DWORD* pdwLength) override;
    HRESULT SetLength(DWORD dwLength) override;
    HRESULT GetMaxLength(DWORD* pdwLength) override;
    HRESULT GetBuffer(BYTE** ppdwBuffer) override;
    HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

    // Direct access for the runtime's own code.
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    void SetLengthUnchecked(DWORD length) { m_length = length; }
    // The bytes back out of a buffer nobody else holds a reference to (true), leaving it
    // empty; false and nothing moved while other references exist.
    bool TakeBytesIfUnshared(std::vector<uint8_t>& out);

private:
    explicit CWMSampleBuffer(DWORD maxLength) : m_bytes(maxLength) {}
    explicit CWMSampleBuffer(std::vector<uint8_t>&& bytes)
        : m_bytes(std::move(bytes)), m_length(static_cast<DWORD>(m_bytes.size()))
    {
    }
    ~CWMSampleBuffer() override = default;

    std::atomic<ULONG> m_refs{1};
    std::vector<uint8_t> m_bytes;
    DWORD m_length = 0;
};

} // namespace clipwerk::wmf
