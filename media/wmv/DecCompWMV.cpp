#include "DecCompWMV.h"

namespace clipwerk::wmv {

CDecCompWMV::CDecCompWMV() : m_copy(new CWMVCopy)
{
    CoInitialize();
}

CDecCompWMV::~CDecCompWMV()
{
    m_copy->Close();
    m_copy->Release();
    CoUninitialize();
}

int CDecCompWMV::Open(const std::wstring& path, QWORD rangeStart, QWORD rangeEnd)
{
    m_copy->Close();
    return m_copy->Init(path, rangeStart, rangeEnd) != S_OK ? kErrWmvOpen : 0;
}

int CDecCompWMV::CopyHeader(IWMHeaderInfo* writerHeader)
{
    return m_copy->CopyHeader(writerHeader) != S_OK ? kErrWmvCodecRead : 0;
}

int CDecCompWMV::Run()
{
    // No pause is needed before the next source: Process returns only after closing the
    // reader, and our reader's Close waits for its delivery thread, so no callback of this
    // source can still be running or arrive later.
    return m_copy->Process() != S_OK ? kErrWmvProcess : 0;
}

} // namespace clipwerk::wmv
