#pragma once

#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "WmfCore.h"

// Helpers shared by this folder's implementation files (not an interface of the runtime).
namespace clipwerk::wmf::detail {

// Copies text with its terminator into a caller's buffer whose length counts characters.
// buffer null: only the needed length is reported.
template <class N>
HRESULT CopyTextOut(const std::wstring& text, WCHAR* buffer, N* length)
{
    if (length == nullptr) {
        return E_POINTER;
    }
    const size_t need = text.size() + 1;
    if (need > std::numeric_limits<N>::max()) {
        return E_UNEXPECTED;
    }
    if (buffer == nullptr) {
        *length = static_cast<N>(need);
        return S_OK;
    }
    if (*length < need) {
        *length = static_cast<N>(need);
        return ASF_E_BUFFERTOOSMALL;
    }
    std::memcpy(buffer, text.c_str(), need * sizeof(WCHAR));
    *length = static_cast<N>(need);
    return S_OK;
}

// Copies bytes into a caller's buffer of *size bytes; buffer null: only the size.
template <class N>
HRESULT CopyBytesOut(const std::vector<uint8_t>& bytes, BYTE* buffer, N* size)
{
    if (size == nullptr) {
        return E_POINTER;
    }
    if (bytes.size() > std::numeric_limits<N>::max()) {
        return E_UNEXPECTED;
    }
    if (buffer == nullptr) {
        *size = static_cast<N>(bytes.size());
        return S_OK;
    }
    if (*size < bytes.size()) {
        *size = static_cast<N>(bytes.size());
        return ASF_E_BUFFERTOOSMALL;
    }
    if (!bytes.empty()) {
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    *size = static_cast<N>(bytes.size());
    return S_OK;
}

inline std::wstring TextIn(const WCHAR* text)
{
    return text == nullptr ? std::wstring() : std::wstring(text);
}

// Atomic reference count for the runtime's objects.
class CRefCount {
public:
    ULONG Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the new count; 0 means the object must go.
    ULONG Drop() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<ULONG> m_count{1};
};

} // namespace clipwerk::wmf::detail
