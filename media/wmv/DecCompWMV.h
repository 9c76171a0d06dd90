#pragma once

#include "WMVCopy.h"

namespace clipwerk::wmv {

// Program error codes of the Windows Media layer.
constexpr int kErrWmvOpen = 8201;
constexpr int kErrWmvCodecRead = 8202;
constexpr int kErrWmvProcess = 8203;
constexpr int kErrWmvNoStream = 8204;
constexpr int kErrWmvSetInfo = 8205;
constexpr int kErrWmvBeginWriting = 8301;
constexpr int kErrWmvOutputCreate = 8302;

// Reads a source file and delivers its compressed samples; turns the engine's HRESULTs
// into program error codes.
class CDecCompWMV {
public:
    CDecCompWMV();
    virtual ~CDecCompWMV();
    CDecCompWMV(const CDecCompWMV&) = delete;
    CDecCompWMV& operator=(const CDecCompWMV&) = delete;

    // Range in 100-ns units; an end of 0 means no end.
    int Open(const std::wstring& path, QWORD rangeStart, QWORD rangeEnd);
    QWORD GetDuration() const { return m_copy->GetDuration(); }
    IWMProfile* GetProfile() { return m_copy->GetProfile(); }
    HRESULT CopyStreamAttributes(IWMHeaderInfo* writerHeader, WORD streamNumber)
    {
        return m_copy->CopyStreamAttributes(writerHeader, streamNumber);
    }
    HRESULT CopyCodecInfoOfType(IWMHeaderInfo* writerHeader, GUID majorType)
    {
        return m_copy->CopyCodecInfoOfType(writerHeader, majorType);
    }
    HRESULT CopyScripts(IWMHeaderInfo* writerHeader) { return m_copy->CopyScripts(writerHeader); }
    int CopyHeader(IWMHeaderInfo* writerHeader);
    int Run();
    void Close() { m_copy->Close(); }

    // The engine, whose stream arrays, profile and callback fields the operations use.
    CWMVCopy& Engine() { return *m_copy; }

private:
    // Held by pointer: the engine is reference counted, and the reader's references must
    // never be the last ones while this wrapper lives.
    CWMVCopy* m_copy;
};

} // namespace clipwerk::wmv
