#include "DecCompWMV.h"

#include <chrono>
#include <thread>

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
    const HRESULT hr = m_copy->Process();
    // The runtime's last callbacks settle before the next source is opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return hr != S_OK ? kErrWmvProcess : 0;
}

} // namespace clipwerk::wmv
