#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <utility>

// The COM-like base of the Windows Media runtime stand-in: status codes, GUIDs, the
// reference-counted IUnknown, the sample buffer interface and a small owning pointer.
// Everything is plain C++; there is no registration, no apartment and no marshalling.
namespace clipwerk::wmf {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;   // 4 bytes, as the runtime's attribute values store it
using HRESULT = int32_t;
// Wide characters of names and paths are wchar_t, as std::wstring elsewhere in the program.
// Every "length" of a name or text in these interfaces counts characters, terminator included.
// Attribute and property values of type WMT_TYPE_STRING are bytes: UTF-16LE, 0-terminated,
// exactly as the file stores them (see WmfStrings.h for conversions).
using WCHAR = wchar_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);

// Codes of the media runtime (the values are this runtime's own where no caller depends on them).
constexpr HRESULT NS_E_FILE_NOT_FOUND = MakeHr(0xC00D001Au);
constexpr HRESULT NS_E_INVALID_DATA = MakeHr(0xC00D002Fu);            // not an ASF file, or a broken header
constexpr HRESULT NS_E_DRM_LICENSE_NOTACQUIRED = MakeHr(0xC00D2759u); // protected (encrypted) content
constexpr HRESULT ASF_E_NOTFOUND = MakeHr(0xC00D07F0u);               // no such attribute, stream or entry
constexpr HRESULT NS_E_INVALID_REQUEST = MakeHr(0xC00D002Bu);         // call not allowed in this state
constexpr HRESULT ASF_E_BUFFERTOOSMALL = MakeHr(0xC00D07D2u);         // a caller's buffer cannot hold the value

// An OS error number (errno) as a status: 0x8007xxxx like the platform's converted errors.
constexpr HRESULT HresultFromErrno(int err)
{
    return err <= 0 ? static_cast<HRESULT>(err) : MakeHr(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFFu));
}

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// 16-byte identifier. In files the first three fields are little-endian, Data4 as is.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b)
    {
        return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
               std::memcmp(a.Data4, b.Data4, 8) == 0;
    }
    friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
static_assert(sizeof(GUID) == 16);
using REFGUID = const GUID&;
using IID = GUID;
using REFIID = const GUID&;

// Reads a GUID stored in file order (16 bytes).
inline GUID GuidFromBytes(const uint8_t* p)
{
    GUID g;
    g.Data1 = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
              (static_cast<uint32_t>(p[3]) << 24);
    g.Data2 = static_cast<uint16_t>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<uint16_t>(p[6] | (p[7] << 8));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}
// Writes a GUID in file order (16 bytes).
inline void GuidToBytes(const GUID& g, uint8_t* p)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
    }
    p[4] = static_cast<uint8_t>(g.Data2);
    p[5] = static_cast<uint8_t>(g.Data2 >> 8);
    p[6] = static_cast<uint8_t>(g.Data3);
    p[7] = static_cast<uint8_t>(g.Data3 >> 8);
    std::memcpy(p + 8, g.Data4, 8);
}

constexpr GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                        uint8_t e, uint8_t f, uint8_t g, uint8_t h)
{
    return GUID{d1, d2, d3, {a, b, c, d, e, f, g, h}};
}

constexpr GUID GUID_NULL{};

// Reference counting and interface discovery. Objects start with one reference owned by
// whoever created them; Release destroys the object when the count reaches zero.
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// A buffer holding one compressed sample. Delivered buffers belong to the runtime and are
// valid only during the callback, unless the receiver takes a reference.
class INSSBuffer : public IUnknown {
public:
    virtual HRESULT GetLength(DWORD* pdwLength) = 0;
    virtual HRESULT SetLength(DWORD dwLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pdwLength) = 0;
    virtual HRESULT GetBuffer(BYTE** ppdwBuffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;
};

// Owning interface pointer: releases what it holds.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* p)
    {
        ComPtr r;
        r.m_p = p;
        return r;
    }
    // Adds a reference of its own.
    static ComPtr Share(T* p)
    {
        if (p != nullptr) {
            p->AddRef();
        }
        return Attach(p);
    }
    ComPtr(const ComPtr& o) : m_p(o.m_p)
    {
        if (m_p != nullptr) {
            m_p->AddRef();
        }
    }
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset()
    {
        if (m_p != nullptr) {
            std::exchange(m_p, nullptr)->Release();
        }
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out-parameters: releases the current pointer first.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

// The program initialises the platform's component system per thread. Nothing needs it
// here; both calls exist so that callers keep their pairing and always succeed.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

} // namespace clipwerk::wmf
