#include "EncCompWMV.h"

#include "DecCompWMV.h"
#include "wmf/Writer.h"

#include <cstdint>

namespace clipwerk::wmv {

CEncCompWMV::CEncCompWMV() { CoInitialize(); }

CEncCompWMV::~CEncCompWMV()
{
    ReleaseWriter();
    CoUninitialize();
}

void CEncCompWMV::ReleaseWriter()
{
    // A writer released without EndWriting drops its file: nothing reaches the output name.
    auto release = [](auto*& held) {
        if (held != nullptr) {
            held->Release();
            held = nullptr;
        }
    };
    release(m_writerHeader);
    release(m_writerAdvanced);
    release(m_writer);
}

int CEncCompWMV::Open(const std::wstring& path, IWMProfile* profile)
{
    if (Prepare(profile) == kErrWmvOutputCreate) {
        return kErrWmvOutputCreate;
    }
    const HRESULT hr = m_writer->SetOutputFilename(path.c_str());
    return FAILED(hr) ? kErrWmvOutputCreate : hr;
}

int CEncCompWMV::Describe(AsfFileDesc& desc) const
{
    return m_writer != nullptr && SUCCEEDED(WMGetWriterDescription(m_writer, &desc)) ? 0 : kErrWmvOutputCreate;
}

int CEncCompWMV::Prepare(IWMProfile* profile)
{
    ReleaseWriter(); // a writer left by a failed earlier preparation
    HRESULT hr = WMCreateWriter(nullptr, &m_writer);
    if (SUCCEEDED(hr)) {
        hr = m_writer->QueryInterface(IID_IWMWriterAdvanced, reinterpret_cast<void**>(&m_writerAdvanced));
    }
    if (SUCCEEDED(hr)) {
        hr = m_writer->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&m_writerHeader));
    }
    if (SUCCEEDED(hr)) {
        hr = m_writer->SetProfile(profile);
    }
    DWORD inputs = 0;
    if (SUCCEEDED(hr)) {
        hr = m_writer->GetInputCount(&inputs);
    }
    // No uncompressed input: every stream is fed with compressed samples only.
    for (DWORD i = 0; SUCCEEDED(hr) && i < inputs; ++i) {
        hr = m_writer->SetInputProps(i, nullptr);
    }
    return FAILED(hr) ? kErrWmvOutputCreate : hr;
}

int CEncCompWMV::BeginWriting()
{
    if (m_writer == nullptr || FAILED(m_writer->BeginWriting())) {
        return kErrWmvBeginWriting;
    }
    m_timeOffset = 0;
    return 0;
}

HRESULT CEncCompWMV::WriteStreamSample(WORD streamNumber, QWORD sampleTime, QWORD duration, DWORD flags,
                                       INSSBuffer* sample)
{
    if (m_writerAdvanced == nullptr) {
        return E_UNEXPECTED;
    }
    // A time past the largest one stays there instead of wrapping round to an early one;
    // the writer refuses it.
    const QWORD time = sampleTime > UINT64_MAX - m_timeOffset ? UINT64_MAX : sampleTime + m_timeOffset;
    return m_writerAdvanced->WriteStreamSample(streamNumber, time, 0, duration, flags, sample);
}

void CEncCompWMV::AddTimeOffset(QWORD duration)
{
    // The exact duration: rounding it down to whole seconds would make each joined source
    // overlap the previous one and run the output's timestamps backwards.
    m_timeOffset = duration > UINT64_MAX - m_timeOffset ? UINT64_MAX : m_timeOffset + duration;
}

bool CEncCompWMV::Finish()
{
    const bool ok = m_writer == nullptr || SUCCEEDED(m_writer->EndWriting());
    ReleaseWriter();
    return ok;
}

void CEncCompWMV::Discard()
{
    ReleaseWriter();
}

} // namespace clipwerk::wmv
