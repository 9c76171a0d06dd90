#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "AsfMux.h"
#include "WmfDetail.h"
#include "WmfHeaderInfo.h"
#include "WmfProfile.h"

// The writer object that WMCreateWriter hands out: IWMWriter, IWMWriterAdvanced and the
// header information of the output (IWMHeaderInfo3) over the ASF muxer. It takes compressed
// samples only; every input is switched off, nothing is ever encoded.
//
// Lifecycle: SetProfile and SetOutputFilename (any order, repeatable) → BeginWriting, which
// fixes the header from the profile and the header information set so far and creates the
// file → WriteStreamSample for the profile's stream numbers → EndWriting, which completes
// the file. Header changes while writing are refused with NS_E_INVALID_REQUEST, since the
// header is already on disk. The file reaches its name only when EndWriting succeeds; a
// writer released without EndWriting leaves nothing there (a file that was there before
// stays as it was, see AsfMux.h).
//
// WriteStreamSample may be called from several threads at once (two readers feeding one
// writer); the calls are serialised, samples are stored in the order the calls arrive.
namespace clipwerk::wmf {

class CWMWriter final : public IWMWriter, public IWMWriterAdvanced, public CWMHeaderInfoBase {
public:
    CWMWriter() : CWMHeaderInfoBase(Mode::kWritable) {}

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return m_refs.Add(); }
    ULONG Release() override;

    // IWMWriter
    HRESULT SetProfile(IWMProfile* pProfile) override;
    HRESULT SetOutputFilename(const WCHAR* pwszFilename) override;
    HRESULT GetInputCount(DWORD* pcInputs) override;
    HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) override;
    HRESULT BeginWriting() override;
    HRESULT EndWriting() override;
    HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) override;
    HRESULT Flush() override;

    // IWMWriterAdvanced
    HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD msSampleSendTime, QWORD cnsSampleDuration,
                              DWORD dwFlags, INSSBuffer* pSample) override;
    HRESULT SetLiveSource(BOOL fIsLiveSource) override;
    HRESULT IsRealTime(BOOL* pfRealTime) override;
    HRESULT GetWriterTime(QWORD* pcnsCurrentTime) override;

    // Header changes: refused while writing, otherwise those of the header information.
    HRESULT SetAttribute(WORD wStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE type, const BYTE* pValue,
                         WORD cbLength) override;
    HRESULT AddMarker(const WCHAR* pwszMarkerName, QWORD cnsMarkerTime) override;
    HRESULT AddScript(const WCHAR* pwszType, const WCHAR* pwszCommand, QWORD cnsScriptTime) override;
    HRESULT RemoveScript(WORD wIndex) override;
    HRESULT ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE type, WORD wLangIndex,
                            const BYTE* pValue, DWORD dwLength) override;
    HRESULT AddAttribute(WORD wStreamNum, const WCHAR* pszName, WORD* pwIndex, WMT_ATTR_DATATYPE type,
                         WORD wLangIndex, const BYTE* pValue, DWORD dwLength) override;
    HRESULT DeleteAttribute(WORD wStreamNum, WORD wIndex) override;
    HRESULT AddCodecInfo(const WCHAR* pwszName, const WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType,
                         WORD cbCodecInfo, const BYTE* pbCodecInfo) override;

    // What BeginWriting would hand the muxer now: the profile and the header information set
    // so far. NS_E_INVALID_REQUEST without a profile.
    HRESULT Description(AsfFileDesc& desc);

private:
    ~CWMWriter() override = default;
    HRESULT BuildDescription(AsfFileDesc& desc) const;

    detail::CRefCount m_refs;
    std::mutex m_mutex; // everything below, and the muxer
    bool m_hasProfile = false;
    CWMProfileData m_profile;
    std::vector<bool> m_inputOff; // per input (one per profile stream): set to none
    std::wstring m_path;
    std::atomic<bool> m_writing{false};
    CAsfMuxer m_mux;
    QWORD m_writerTime = 0;
};

// The description a writer from WMCreateWriter would write with (CWMWriter::Description):
// E_INVALIDARG for another object.
HRESULT WMGetWriterDescription(IWMWriter* pWriter, AsfFileDesc* pDesc);

} // namespace clipwerk::wmf
