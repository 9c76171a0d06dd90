#include "ReaderHarness.h"

namespace asftest {

HRESULT ReadWholeFile(const std::wstring& path, CTestCallback& callback, IWMReader** keepReader)
{
    ComPtr<IWMReader> reader;
    HRESULT hr = WMCreateReader(nullptr, 0, reader.Put());
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IWMReaderAdvanced> advanced;
    ComPtr<IWMProfile> profile;
    reader->QueryInterface(IID_IWMReaderAdvanced, reinterpret_cast<void**>(advanced.Put()));
    reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.Put()));
    callback.clockOf = advanced.Get();
    hr = reader->Open(path.c_str(), &callback, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (!callback.WaitFor(WMT_OPENED)) {
        return E_FAIL;
    }
    advanced->SetUserProvidedClock(TRUE);
    advanced->SetManualStreamSelection(TRUE);
    DWORD count = 0;
    profile->GetStreamCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMStreamConfig> config;
        WORD number = 0;
        profile->GetStream(i, config.Put());
        config->GetStreamNumber(&number);
        advanced->SetReceiveStreamSamples(number, TRUE);
    }
    hr = reader->Start(0, 0, 1.0f, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    const bool ended = callback.WaitFor(WMT_EOF);
    reader->Close();
    if (keepReader != nullptr) {
        *keepReader = reader.Detach();
    }
    return ended ? S_OK : E_FAIL;
}

} // namespace asftest
