#include "WriterFeed.h"

#include "wmf/AsfStreamFormat.h"
#include "wmf/WmfBuffer.h"
#include "wmf/WmfProfile.h"

#include <gtest/gtest.h>

using namespace clipwerk::wmf;

namespace asftest {

WriterSession::WriterSession(const Source& src, const std::filesystem::path& outPath) : out(outPath)
{
    CWMProfileData data;
    for (const Stream& s : src.file.streams) {
        CWMStreamData d;
        d.number = s.number;
        EXPECT_TRUE(asf::MediaTypeFromAsf(GuidFromBytes(s.type.data()), s.typeSpecific.data(), s.typeSpecific.size(), d));
        d.bufferWindow = static_cast<DWORD>(src.file.prerollMs);
        data.streams.push_back(d);
    }
    EXPECT_EQ(WMCreateProfile(data, profile.Put()), S_OK);
    EXPECT_EQ(WMCreateWriter(nullptr, writer.Put()), S_OK);
    EXPECT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced, reinterpret_cast<void**>(advanced.Put())), S_OK);
    EXPECT_EQ(writer->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(header.Put())), S_OK);
}

HRESULT WriterSession::Open()
{
    if (HRESULT hr = writer->SetProfile(profile.Get()); FAILED(hr)) {
        return hr;
    }
    DWORD inputs = 0;
    if (HRESULT hr = writer->GetInputCount(&inputs); FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < inputs; ++i) {
        if (HRESULT hr = writer->SetInputProps(i, nullptr); FAILED(hr)) {
            return hr;
        }
    }
    return writer->SetOutputFilename(out.wstring().c_str());
}

HRESULT WriterSession::Write(const Source::Item& item)
{
    const auto buffer = ComPtr<INSSBuffer>::Attach(
        CWMSampleBuffer::CreateFrom(item.data->data(), static_cast<DWORD>(item.data->size())));
    return advanced->WriteStreamSample(item.stream, item.time, 0, item.duration, item.key ? WM_SF_CLEANPOINT : 0,
                                       buffer.Get());
}

} // namespace asftest
