#include "WmfHeaderInfo.h"

#include <array>

#include "WmfDetail.h"

namespace clipwerk::wmf {

namespace {

// The fixed value size of a type; 0 for types of any size.
size_t FixedSizeOf(WMT_ATTR_DATATYPE type)
{
    switch (type) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL:
        return 4;
    case WMT_TYPE_QWORD:
        return 8;
    case WMT_TYPE_WORD:
        return 2;
    case WMT_TYPE_GUID:
        return 16;
    default:
        return 0;
    }
}

bool ValidValue(WMT_ATTR_DATATYPE type, const BYTE* value, DWORD length)
{
    if (type > WMT_TYPE_GUID || (length > 0 && value == nullptr)) {
        return false;
    }
    const size_t fixed = FixedSizeOf(type);
    return fixed == 0 || fixed == length;
}

// The first interface's lengths are 16 bits: values that do not fit (large pictures of the
// metadata library) are seen only through the extended methods.
bool FitsShortLength(const CWMAttribute& a)
{
    return a.value.size() <= 0xFFFF;
}

// Positions (in m_header.attributes) of the attributes of one stream, in order; shortOnly
// leaves out the values that only the extended methods can hand out.
std::vector<size_t> PositionsOf(const std::vector<CWMAttribute>& all, WORD stream, bool shortOnly)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].stream == stream && (!shortOnly || FitsShortLength(all[i]))) {
            out.push_back(i);
        }
    }
    return out;
}

} // namespace

bool IsComputedAttribute(const std::wstring& name)
{
    static const std::array<const wchar_t*, 22> kComputed = {
        L"Duration",       L"Bitrate",           L"Seekable",          L"Stridable",
        L"Broadcast",      L"Is_Protected",      L"Is_Trusted",        L"Signature_Name",
        L"HasAudio",       L"HasImage",          L"HasScript",         L"HasVideo",
        L"CurrentBitrate", L"OptimalBitrate",    L"HasAttachedImages", L"Can_Skip_Backward",
        L"Can_Skip_Forward", L"NumberOfFrames",  L"FileSize",          L"HasArbitraryDataStream",
        L"HasFileTransferStream", L"WM/ContainerFormat",
    };
    for (const wchar_t* n : kComputed) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

HRESULT CWMHeaderInfoBase::GetAttributeCount(WORD wStreamNum, WORD* pcAttributes)
{
    if (pcAttributes == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_headerMutex);
    const size_t n = PositionsOf(m_header.attributes, wStreamNum, true).size();
    *pcAttributes = static_cast<WORD>(std::min<size_t>(n, 0xFFFF));
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                               WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength)
{
    if (pwStreamNum == nullptr || pcchNameLen == nullptr || pcbLength == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    const std::vector<size_t> pos = PositionsOf(m_header.attributes, *pwStreamNum, true);
    if (wIndex >= pos.size()) {
        return E_INVALIDARG;
    }
    const CWMAttribute& a = m_header.attributes[pos[wIndex]];
    HRESULT hr = detail::CopyTextOut(a.name, pwszName, pcchNameLen);
    if (FAILED(hr)) {
        return hr;
    }
    if (pType != nullptr) {
        *pType = a.type;
    }
    return detail::CopyBytesOut(a.value, pValue, pcbLength);
}

HRESULT CWMHeaderInfoBase::GetAttributeByName(WORD* pwStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                              BYTE* pValue, WORD* pcbLength)
{
    if (pwStreamNum == nullptr || pszName == nullptr || pcbLength == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    for (const CWMAttribute& a : m_header.attributes) {
        if (a.stream == *pwStreamNum && a.name == pszName && FitsShortLength(a)) {
            if (pType != nullptr) {
                *pType = a.type;
            }
            return detail::CopyBytesOut(a.value, pValue, pcbLength);
        }
    }
    return ASF_E_NOTFOUND;
}

HRESULT CWMHeaderInfoBase::SetAttribute(WORD wStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE type,
                                        const BYTE* pValue, WORD cbLength)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    if (pszName == nullptr || *pszName == 0 || IsComputedAttribute(pszName) || !ValidValue(type, pValue, cbLength)) {
        return E_INVALIDARG;
    }
    CWMAttribute na{wStreamNum, 0, pszName, type, std::vector<uint8_t>(pValue, pValue + cbLength)};
    std::lock_guard lock(m_headerMutex);
    for (CWMAttribute& a : m_header.attributes) {
        if (a.stream == wStreamNum && a.name == na.name) {
            a = std::move(na);
            return S_OK;
        }
    }
    m_header.attributes.push_back(std::move(na));
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetMarkerCount(WORD* pcMarkers)
{
    if (pcMarkers == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_headerMutex);
    *pcMarkers = static_cast<WORD>(std::min<size_t>(m_header.markers.size(), 0xFFFF));
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetMarker(WORD wIndex, WCHAR* pwszMarkerName, WORD* pcchMarkerNameLen, QWORD* pcnsMarkerTime)
{
    if (pcchMarkerNameLen == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    if (wIndex >= m_header.markers.size()) {
        return E_INVALIDARG;
    }
    const CWMMarker& m = m_header.markers[wIndex];
    const HRESULT hr = detail::CopyTextOut(m.name, pwszMarkerName, pcchMarkerNameLen);
    if (SUCCEEDED(hr) && pcnsMarkerTime != nullptr) {
        *pcnsMarkerTime = m.time;
    }
    return hr;
}

HRESULT CWMHeaderInfoBase::AddMarker(const WCHAR* pwszMarkerName, QWORD cnsMarkerTime)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    if (pwszMarkerName == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    if (m_header.markers.size() >= 0xFFFF) {
        return E_INVALIDARG;
    }
    m_header.markers.push_back(CWMMarker{pwszMarkerName, cnsMarkerTime});
    return S_OK;
}

HRESULT CWMHeaderInfoBase::RemoveMarker(WORD wIndex)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    std::lock_guard lock(m_headerMutex);
    if (wIndex >= m_header.markers.size()) {
        return E_INVALIDARG;
    }
    m_header.markers.erase(m_header.markers.begin() + wIndex);
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetScriptCount(WORD* pcScripts)
{
    if (pcScripts == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_headerMutex);
    *pcScripts = static_cast<WORD>(std::min<size_t>(m_header.scripts.size(), 0xFFFF));
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetScript(WORD wIndex, WCHAR* pwszType, WORD* pcchTypeLen, WCHAR* pwszCommand,
                                     WORD* pcchCommandLen, QWORD* pcnsScriptTime)
{
    if (pcchTypeLen == nullptr || pcchCommandLen == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    if (wIndex >= m_header.scripts.size()) {
        return E_INVALIDARG;
    }
    const CWMScript& s = m_header.scripts[wIndex];
    HRESULT hr = detail::CopyTextOut(s.type, pwszType, pcchTypeLen);
    if (SUCCEEDED(hr)) {
        hr = detail::CopyTextOut(s.command, pwszCommand, pcchCommandLen);
    }
    if (SUCCEEDED(hr) && pcnsScriptTime != nullptr) {
        *pcnsScriptTime = s.time;
    }
    return hr;
}

HRESULT CWMHeaderInfoBase::AddScript(const WCHAR* pwszType, const WCHAR* pwszCommand, QWORD cnsScriptTime)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    if (pwszType == nullptr || pwszCommand == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    if (m_header.scripts.size() >= 0xFFFF) {
        return E_INVALIDARG;
    }
    m_header.scripts.push_back(CWMScript{pwszType, pwszCommand, cnsScriptTime});
    return S_OK;
}

HRESULT CWMHeaderInfoBase::RemoveScript(WORD wIndex)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    std::lock_guard lock(m_headerMutex);
    if (wIndex >= m_header.scripts.size()) {
        return E_INVALIDARG;
    }
    m_header.scripts.erase(m_header.scripts.begin() + wIndex);
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetCodecInfoCount(DWORD* pcCodecInfos)
{
    if (pcCodecInfos == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_headerMutex);
    *pcCodecInfos = static_cast<DWORD>(m_header.codecs.size());
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                                        WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                                        BYTE* pbCodecInfo)
{
    if (pcchName == nullptr || pcchDescription == nullptr || pcbCodecInfo == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    if (wIndex >= m_header.codecs.size()) {
        return E_INVALIDARG;
    }
    const CWMCodecInfo& c = m_header.codecs[wIndex];
    HRESULT hr = detail::CopyTextOut(c.name, pwszName, pcchName);
    if (SUCCEEDED(hr)) {
        hr = detail::CopyTextOut(c.description, pwszDescription, pcchDescription);
    }
    if (SUCCEEDED(hr)) {
        hr = detail::CopyBytesOut(c.info, pbCodecInfo, pcbCodecInfo);
    }
    if (SUCCEEDED(hr) && pCodecType != nullptr) {
        *pCodecType = c.type;
    }
    return hr;
}

HRESULT CWMHeaderInfoBase::GetVersion(WORD* pwVersion)
{
    if (pwVersion == nullptr) {
        return E_POINTER;
    }
    *pwVersion = 3;
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetAttributeIndices(WORD wStreamNum, const WCHAR* pwszName, WORD* pwLangIndex,
                                               WORD* pwIndices, WORD* pwCount)
{
    if (pwszName == nullptr || pwCount == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    const std::vector<size_t> pos = PositionsOf(m_header.attributes, wStreamNum, false);
    std::vector<WORD> found;
    for (size_t i = 0; i < pos.size() && i < 0xFFFF; ++i) {
        const CWMAttribute& a = m_header.attributes[pos[i]];
        if (a.name == pwszName && (pwLangIndex == nullptr || a.language == *pwLangIndex)) {
            found.push_back(static_cast<WORD>(i));
        }
    }
    if (pwIndices == nullptr) {
        *pwCount = static_cast<WORD>(found.size());
        return S_OK;
    }
    if (*pwCount < found.size()) {
        *pwCount = static_cast<WORD>(found.size());
        return ASF_E_BUFFERTOOSMALL;
    }
    std::copy(found.begin(), found.end(), pwIndices);
    *pwCount = static_cast<WORD>(found.size());
    return S_OK;
}

HRESULT CWMHeaderInfoBase::GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, WCHAR* pwszName, WORD* pwNameLen,
                                                 WMT_ATTR_DATATYPE* pType, WORD* pwLangIndex, BYTE* pValue,
                                                 DWORD* pdwDataLength)
{
    if (pwNameLen == nullptr || pdwDataLength == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    const std::vector<size_t> pos = PositionsOf(m_header.attributes, wStreamNum, false);
    if (wIndex >= pos.size()) {
        return E_INVALIDARG;
    }
    const CWMAttribute& a = m_header.attributes[pos[wIndex]];
    HRESULT hr = detail::CopyTextOut(a.name, pwszName, pwNameLen);
    if (FAILED(hr)) {
        return hr;
    }
    if (pType != nullptr) {
        *pType = a.type;
    }
    if (pwLangIndex != nullptr) {
        *pwLangIndex = a.language;
    }
    return detail::CopyBytesOut(a.value, pValue, pdwDataLength);
}

HRESULT CWMHeaderInfoBase::ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE type, WORD wLangIndex,
                                           const BYTE* pValue, DWORD dwLength)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    if (!ValidValue(type, pValue, dwLength)) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    const std::vector<size_t> pos = PositionsOf(m_header.attributes, wStreamNum, false);
    if (wIndex >= pos.size()) {
        return E_INVALIDARG;
    }
    CWMAttribute& a = m_header.attributes[pos[wIndex]];
    if (IsComputedAttribute(a.name)) {
        return E_INVALIDARG;
    }
    a.type = type;
    a.language = wLangIndex;
    a.value.assign(pValue, pValue + dwLength);
    return S_OK;
}

HRESULT CWMHeaderInfoBase::AddAttribute(WORD wStreamNum, const WCHAR* pszName, WORD* pwIndex, WMT_ATTR_DATATYPE type,
                                        WORD wLangIndex, const BYTE* pValue, DWORD dwLength)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    if (pszName == nullptr || *pszName == 0 || IsComputedAttribute(pszName) || !ValidValue(type, pValue, dwLength)) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    const size_t index = PositionsOf(m_header.attributes, wStreamNum, false).size();
    if (index >= 0xFFFF) {
        return E_INVALIDARG;
    }
    m_header.attributes.push_back(
        CWMAttribute{wStreamNum, wLangIndex, pszName, type, std::vector<uint8_t>(pValue, pValue + dwLength)});
    if (pwIndex != nullptr) {
        *pwIndex = static_cast<WORD>(index);
    }
    return S_OK;
}

HRESULT CWMHeaderInfoBase::DeleteAttribute(WORD wStreamNum, WORD wIndex)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    std::lock_guard lock(m_headerMutex);
    const std::vector<size_t> pos = PositionsOf(m_header.attributes, wStreamNum, false);
    if (wIndex >= pos.size()) {
        return E_INVALIDARG;
    }
    m_header.attributes.erase(m_header.attributes.begin() + static_cast<std::ptrdiff_t>(pos[wIndex]));
    return S_OK;
}

HRESULT CWMHeaderInfoBase::AddCodecInfo(const WCHAR* pwszName, const WCHAR* pwszDescription,
                                        WMT_CODEC_INFO_TYPE codecType, WORD cbCodecInfo, const BYTE* pbCodecInfo)
{
    if (m_mode == Mode::kReadOnly) {
        return NS_E_INVALID_REQUEST;
    }
    if (pwszName == nullptr || pwszDescription == nullptr || (cbCodecInfo > 0 && pbCodecInfo == nullptr)) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_headerMutex);
    m_header.codecs.push_back(CWMCodecInfo{codecType, pwszName, pwszDescription,
                                           std::vector<uint8_t>(pbCodecInfo, pbCodecInfo + cbCodecInfo)});
    return S_OK;
}

CWMHeaderData CWMHeaderInfoBase::HeaderData() const
{
    std::lock_guard lock(m_headerMutex);
    return m_header;
}

void CWMHeaderInfoBase::SetHeaderData(CWMHeaderData data)
{
    std::lock_guard lock(m_headerMutex);
    m_header = std::move(data);
}

} // namespace clipwerk::wmf
