#include "WmfBuffer.h"

#include <cstring>
#include <new>

namespace clipwerk::wmf {

CWMSampleBuffer* CWMSampleBuffer::Create(DWORD maxLength)
{
    return new (std::nothrow) CWMSampleBuffer(maxLength);
}

CWMSampleBuffer* CWMSampleBuffer::CreateFrom(const void* data, DWORD size)
{
    CWMSampleBuffer* buffer = Create(size);
    if (buffer != nullptr) {
        if (size > 0) {
            std::memcpy(buffer->m_bytes.data(), data, size);
        }
        buffer->m_length = size;
    }
    return buffer;
}

CWMSampleBuffer* CWMSampleBuffer::CreateFrom(std::vector<uint8_t>&& bytes)
{
    if (bytes.size() > 0xFFFFFFFFu) {
        return nullptr;
    }
    return new (std::nothrow) CWMSampleBuffer(std::move(bytes));
}

bool CWMSampleBuffer::TakeBytesIfUnshared(std::vector<uint8_t>& out)
{
    if (m_refs.load(std::memory_order_acquire) != 1) {
        return false;
    }
    out = std::move(m_bytes);
    m_bytes.clear();
    m_length = 0;
    return true;
}

HRESULT CWMSampleBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr) {
        return E_INVALIDARG;
    }
    if (riid == IID_IUnknown || riid == IID_INSSBuffer) {
        *ppvObject = static_cast<INSSBuffer*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG CWMSampleBuffer::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CWMSampleBuffer::Release()
{
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CWMSampleBuffer::GetLength(DWORD* pdwLength)
{
    if (pdwLength == nullptr) {
        return E_POINTER;
    }
    *pdwLength = m_length;
    return S_OK;
}

HRESULT CWMSampleBuffer::SetLength(DWORD dwLength)
{
    if (dwLength > m_bytes.size()) {
        return E_INVALIDARG;
    }
    m_length = dwLength;
    return S_OK;
}

HRESULT CWMSampleBuffer::GetMaxLength(DWORD* pdwLength)
{
    if (pdwLength == nullptr) {
        return E_POINTER;
    }
    *pdwLength = static_cast<DWORD>(m_bytes.size());
    return S_OK;
}

HRESULT CWMSampleBuffer::GetBuffer(BYTE** ppdwBuffer)
{
    if (ppdwBuffer == nullptr) {
        return E_POINTER;
    }
    *ppdwBuffer = m_bytes.data();
    return S_OK;
}

HRESULT CWMSampleBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength)
{
    if (ppdwBuffer == nullptr || pdwLength == nullptr) {
        return E_POINTER;
    }
    *ppdwBuffer = m_bytes.data();
    *pdwLength = m_length;
    return S_OK;
}

} // namespace clipwerk::wmf
