#include "Writer.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "AsfGuids.h"
#include "AsfStreamFormat.h"
#include "io/Endian.h"
#include "WmfBuffer.h"

namespace clipwerk::wmf {

namespace {

// The muxer's errno-style results as runtime statuses.
HRESULT FromMuxer(int r)
{
    if (r == 0) {
        return S_OK;
    }
    if (r == EINVAL || r == EOVERFLOW) {
        return E_INVALIDARG;
    }
    return HresultFromErrno(r);
}

AsfValueType StoredType(WMT_ATTR_DATATYPE t)
{
    switch (t) {
    case WMT_TYPE_DWORD: return AsfValueType::Dword;
    case WMT_TYPE_STRING: return AsfValueType::String;
    case WMT_TYPE_BINARY: return AsfValueType::Bytes;
    case WMT_TYPE_BOOL: return AsfValueType::Bool;
    case WMT_TYPE_QWORD: return AsfValueType::Qword;
    case WMT_TYPE_WORD: return AsfValueType::Word;
    case WMT_TYPE_GUID: return AsfValueType::Guid;
    }
    return AsfValueType::Bytes;
}

// Codec list entry types: 1 video, 2 audio, 0xFFFF unknown.
uint16_t StoredCodecType(WMT_CODEC_INFO_TYPE t)
{
    return t == WMT_CODECINFO_VIDEO ? 1 : t == WMT_CODECINFO_AUDIO ? 2 : 0xFFFF;
}

} // namespace

HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter)
{
    if (ppWriter == nullptr) {
        return E_POINTER;
    }
    *ppWriter = nullptr;
    if (pUnkCert != nullptr) {
        return E_INVALIDARG;
    }
    auto* writer = new (std::nothrow) CWMWriter();
    if (writer == nullptr) {
        return E_OUTOFMEMORY;
    }
    *ppWriter = writer;
    return S_OK;
}

HRESULT CWMWriter::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr) {
        return E_INVALIDARG;
    }
    if (riid == IID_IUnknown || riid == IID_IWMWriter) {
        *ppvObject = static_cast<IWMWriter*>(this);
    } else if (riid == IID_IWMWriterAdvanced) {
        *ppvObject = static_cast<IWMWriterAdvanced*>(this);
    } else if (riid == IID_IWMHeaderInfo) {
        *ppvObject = static_cast<IWMHeaderInfo*>(static_cast<IWMHeaderInfo3*>(this));
    } else if (riid == IID_IWMHeaderInfo2) {
        *ppvObject = static_cast<IWMHeaderInfo2*>(static_cast<IWMHeaderInfo3*>(this));
    } else if (riid == IID_IWMHeaderInfo3) {
        *ppvObject = static_cast<IWMHeaderInfo3*>(this);
    } else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CWMWriter::Release()
{
    const ULONG left = m_refs.Drop();
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CWMWriter::SetProfile(IWMProfile* pProfile)
{
    if (pProfile == nullptr) {
        return E_POINTER;
    }
    CWMProfileData data;
    if (HRESULT hr = WMGetProfileData(pProfile, &data); FAILED(hr)) {
        return hr;
    }
    if (data.streams.empty()) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_mutex);
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    m_profile = std::move(data);
    m_hasProfile = true;
    m_inputOff.assign(m_profile.streams.size(), false);
    return S_OK;
}

HRESULT CWMWriter::SetOutputFilename(const WCHAR* pwszFilename)
{
    if (pwszFilename == nullptr || *pwszFilename == 0) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_mutex);
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    m_path = pwszFilename;
    return S_OK;
}

HRESULT CWMWriter::GetInputCount(DWORD* pcInputs)
{
    if (pcInputs == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    if (!m_hasProfile) {
        return NS_E_INVALID_REQUEST;
    }
    *pcInputs = static_cast<DWORD>(m_profile.streams.size());
    return S_OK;
}

HRESULT CWMWriter::SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasProfile || m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    if (dwInputNum >= m_inputOff.size()) {
        return E_INVALIDARG;
    }
    if (pInput != nullptr) {
        return E_NOTIMPL; // uncompressed input would need an encoder
    }
    m_inputOff[dwInputNum] = true;
    return S_OK;
}

HRESULT CWMWriter::BeginWriting()
{
    std::lock_guard lock(m_mutex);
    if (m_writing || !m_hasProfile || m_path.empty()) {
        return NS_E_INVALID_REQUEST;
    }
    AsfFileDesc desc;
    if (HRESULT hr = BuildDescription(desc); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = FromMuxer(m_mux.Begin(m_path, desc)); FAILED(hr)) {
        return hr;
    }
    m_writerTime = 0;
    m_writing = true;
    return S_OK;
}

HRESULT CWMWriter::EndWriting()
{
    std::lock_guard lock(m_mutex);
    if (!m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    m_writing = false;
    return FromMuxer(m_mux.End());
}

HRESULT CWMWriter::AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample)
{
    if (ppSample == nullptr) {
        return E_POINTER;
    }
    *ppSample = CWMSampleBuffer::Create(dwSampleSize);
    return *ppSample != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CWMWriter::Flush()
{
    // Packets go to disk as they fill; there is nothing held back to push out early.
    return m_writing ? S_OK : NS_E_INVALID_REQUEST;
}

HRESULT CWMWriter::WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD /*msSampleSendTime*/,
                                     QWORD cnsSampleDuration, DWORD dwFlags, INSSBuffer* pSample)
{
    if (pSample == nullptr) {
        return E_POINTER;
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    if (HRESULT hr = pSample->GetBufferAndLength(&data, &length); FAILED(hr)) {
        return hr;
    }
    std::lock_guard lock(m_mutex);
    if (!m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    // The send time is the muxer's business: packets are sent in the order they are filled.
    const HRESULT hr = FromMuxer(
        m_mux.WriteSample(wStreamNum, cnsSampleTime, cnsSampleDuration, (dwFlags & WM_SF_CLEANPOINT) != 0, data, length));
    if (SUCCEEDED(hr)) {
        m_writerTime = std::max(m_writerTime, cnsSampleTime);
    }
    return hr;
}

HRESULT CWMWriter::SetLiveSource(BOOL /*fIsLiveSource*/)
{
    // Output is always a file written as fast as samples come; the flag changes nothing.
    return m_writing ? NS_E_INVALID_REQUEST : S_OK;
}

HRESULT CWMWriter::IsRealTime(BOOL* pfRealTime)
{
    if (pfRealTime == nullptr) {
        return E_POINTER;
    }
    *pfRealTime = FALSE;
    return S_OK;
}

HRESULT CWMWriter::GetWriterTime(QWORD* pcnsCurrentTime)
{
    if (pcnsCurrentTime == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_mutex);
    *pcnsCurrentTime = m_writerTime;
    return S_OK;
}

HRESULT CWMWriter::SetAttribute(WORD wStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE type, const BYTE* pValue,
                                WORD cbLength)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::SetAttribute(wStreamNum, pszName, type, pValue, cbLength);
}

HRESULT CWMWriter::AddMarker(const WCHAR* pwszMarkerName, QWORD cnsMarkerTime)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;   // the header is on its way to the file
    }
    return CWMHeaderInfoBase::AddMarker(pwszMarkerName, cnsMarkerTime);
}

HRESULT CWMWriter::AddScript(const WCHAR* pwszType, const WCHAR* pwszCommand, QWORD cnsScriptTime)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::AddScript(pwszType, pwszCommand, cnsScriptTime);
}

HRESULT CWMWriter::RemoveScript(WORD wIndex)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::RemoveScript(wIndex);
}

HRESULT CWMWriter::ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE type, WORD wLangIndex,
                                   const BYTE* pValue, DWORD dwLength)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::ModifyAttribute(wStreamNum, wIndex, type, wLangIndex, pValue, dwLength);
}

HRESULT CWMWriter::AddAttribute(WORD wStreamNum, const WCHAR* pszName, WORD* pwIndex, WMT_ATTR_DATATYPE type,
                                WORD wLangIndex, const BYTE* pValue, DWORD dwLength)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::AddAttribute(wStreamNum, pszName, pwIndex, type, wLangIndex, pValue, dwLength);
}

HRESULT CWMWriter::DeleteAttribute(WORD wStreamNum, WORD wIndex)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::DeleteAttribute(wStreamNum, wIndex);
}

HRESULT CWMWriter::AddCodecInfo(const WCHAR* pwszName, const WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType,
                                WORD cbCodecInfo, const BYTE* pbCodecInfo)
{
    if (m_writing) {
        return NS_E_INVALID_REQUEST;
    }
    return CWMHeaderInfoBase::AddCodecInfo(pwszName, pwszDescription, codecType, cbCodecInfo, pbCodecInfo);
}

HRESULT CWMWriter::Description(AsfFileDesc& desc)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasProfile) {
        return NS_E_INVALID_REQUEST;
    }
    desc = AsfFileDesc{};
    return BuildDescription(desc);
}

HRESULT WMGetWriterDescription(IWMWriter* pWriter, AsfFileDesc* pDesc)
{
    auto* writer = dynamic_cast<CWMWriter*>(pWriter);
    if (writer == nullptr || pDesc == nullptr) {
        return E_INVALIDARG;
    }
    return writer->Description(*pDesc);
}

// The muxer's description from the profile and the header information.
HRESULT CWMWriter::BuildDescription(AsfFileDesc& desc) const
{
    for (const CWMStreamData& s : m_profile.streams) {
        AsfStreamDesc d;
        d.number = s.number;
        d.streamType = asf::AsfStreamTypeOf(s);
        d.typeSpecific = asf::AsfTypeSpecificData(s);
        if (d.typeSpecific.empty() && (s.majorType == WMMEDIATYPE_Audio || s.majorType == WMMEDIATYPE_Video)) {
            return E_INVALIDARG; // a media type without a usable format block
        }
        d.bitrate = s.bitrate;
        d.bufferWindow = s.bufferWindow;
        d.avgTimePerFrame = s.avgTimePerFrame;
        if (d.avgTimePerFrame == 0 && s.formatType == WMFORMAT_VideoInfo && s.format.size() >= kVideoInfoHeaderSize) {
            const int64_t perFrame = static_cast<int64_t>(io::GetLE64(s.format.data() + 40));
            d.avgTimePerFrame = perFrame > 0 ? static_cast<QWORD>(perFrame) : 0;
        }
        desc.streams.push_back(std::move(d));
    }
    // An exclusion keeps the streams the output has; one of fewer than two excludes nothing.
    for (const CWMMutualExclusion& e : m_profile.exclusions) {
        AsfMutualExclusion kept{e.type, {}};
        for (const WORD number : e.streams) {
            if (m_profile.FindStream(number) != nullptr) {
                kept.streams.push_back(number);
            }
        }
        if (kept.streams.size() >= 2) {
            desc.exclusions.push_back(std::move(kept));
        }
    }
    const CWMHeaderData header = HeaderData();
    for (const CWMAttribute& a : header.attributes) {
        // An attribute of a stream that is not in the output would describe nothing.
        if (a.stream != 0 && m_profile.FindStream(a.stream) == nullptr) {
            continue;
        }
        desc.attributes.push_back(AsfAttribute{a.stream, a.name, StoredType(a.type), a.value});
    }
    for (const CWMCodecInfo& c : header.codecs) {
        desc.codecs.push_back(AsfCodecEntry{StoredCodecType(c.type), c.name, c.description, c.info});
    }
    for (const CWMScript& s : header.scripts) {
        desc.scripts.push_back(AsfScript{s.type, s.command, s.time});
    }
    for (const CWMMarker& m : header.markers) {
        desc.markers.push_back(AsfMarker{m.name, m.time});
    }
    return S_OK;
}

} // namespace clipwerk::wmf
