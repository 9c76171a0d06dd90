#include "WmfProfile.h"

#include <algorithm>
#include <new>

#include "AsfGuids.h"
#include "WmfDetail.h"

namespace clipwerk::wmf {

namespace {

constexpr WORD kMaxStreamNumber = 127;

bool ReadFlagValue(const CWMProperty& p)
{
    for (uint8_t b : p.value) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

// One stream configuration: a private copy of a stream's data.
class CWMStreamConfig final : public IWMStreamConfig, public IWMMediaProps, public IWMPropertyVault {
public:
    explicit CWMStreamConfig(CWMStreamData data) : m_data(std::move(data)) {}

    CWMStreamData Data() const
    {
        std::lock_guard lock(m_mutex);
        return m_data;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) {
            return E_INVALIDARG;
        }
        if (riid == IID_IUnknown || riid == IID_IWMStreamConfig) {
            *ppv = static_cast<IWMStreamConfig*>(this);
        } else if (riid == IID_IWMMediaProps) {
            *ppv = static_cast<IWMMediaProps*>(this);
        } else if (riid == IID_IWMPropertyVault) {
            *ppv = static_cast<IWMPropertyVault*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.Add(); }
    ULONG Release() override
    {
        const ULONG left = m_refs.Drop();
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IWMStreamConfig
    HRESULT GetStreamType(GUID* pguid) override { return GetType(pguid); }
    HRESULT GetStreamNumber(WORD* pw) override
    {
        if (pw == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(m_mutex);
        *pw = m_data.number;
        return S_OK;
    }
    HRESULT SetStreamNumber(WORD w) override
    {
        if (w == 0 || w > kMaxStreamNumber) {
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_mutex);
        m_data.number = w;
        return S_OK;
    }
    HRESULT GetStreamName(WCHAR* name, WORD* len) override
    {
        std::lock_guard lock(m_mutex);
        return detail::CopyTextOut(m_data.name, name, len);
    }
    HRESULT SetStreamName(const WCHAR* name) override
    {
        std::lock_guard lock(m_mutex);
        m_data.name = detail::TextIn(name);
        return S_OK;
    }
    HRESULT GetConnectionName(WCHAR* name, WORD* len) override
    {
        std::lock_guard lock(m_mutex);
        return detail::CopyTextOut(m_data.connectionName, name, len);
    }
    HRESULT SetConnectionName(const WCHAR* name) override
    {
        std::lock_guard lock(m_mutex);
        m_data.connectionName = detail::TextIn(name);
        return S_OK;
    }
    HRESULT GetBitrate(DWORD* p) override
    {
        if (p == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(m_mutex);
        *p = m_data.bitrate;
        return S_OK;
    }
    HRESULT SetBitrate(DWORD v) override
    {
        std::lock_guard lock(m_mutex);
        m_data.bitrate = v;
        return S_OK;
    }
    HRESULT GetBufferWindow(DWORD* p) override
    {
        if (p == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(m_mutex);
        *p = m_data.bufferWindow;
        return S_OK;
    }
    HRESULT SetBufferWindow(DWORD v) override
    {
        std::lock_guard lock(m_mutex);
        m_data.bufferWindow = v;
        return S_OK;
    }

    // IWMMediaProps
    HRESULT GetType(GUID* pguid) override
    {
        if (pguid == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(m_mutex);
        *pguid = m_data.majorType;
        return S_OK;
    }
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override
    {
        if (pcbType == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(m_mutex);
        const size_t need = sizeof(WM_MEDIA_TYPE) + m_data.format.size();
        if (need > 0xFFFFFFFFu) {
            return E_UNEXPECTED;
        }
        if (pType == nullptr) {
            *pcbType = static_cast<DWORD>(need);
            return S_OK;
        }
        if (*pcbType < need) {
            *pcbType = static_cast<DWORD>(need);
            return ASF_E_BUFFERTOOSMALL;
        }
        pType->majortype = m_data.majorType;
        pType->subtype = m_data.subtype;
        pType->bFixedSizeSamples = m_data.fixedSizeSamples ? TRUE : FALSE;
        pType->bTemporalCompression = m_data.temporalCompression ? TRUE : FALSE;
        pType->lSampleSize = m_data.sampleSize;
        pType->formattype = m_data.formatType;
        pType->pUnk = nullptr;
        pType->cbFormat = static_cast<ULONG>(m_data.format.size());
        pType->pbFormat = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
        if (!m_data.format.empty()) {
            std::memcpy(pType->pbFormat, m_data.format.data(), m_data.format.size());
        }
        *pcbType = static_cast<DWORD>(need);
        return S_OK;
    }
    HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) override
    {
        if (pType == nullptr || (pType->cbFormat > 0 && pType->pbFormat == nullptr)) {
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_mutex);
        m_data.majorType = pType->majortype;
        m_data.subtype = pType->subtype;
        m_data.fixedSizeSamples = pType->bFixedSizeSamples != FALSE;
        m_data.temporalCompression = pType->bTemporalCompression != FALSE;
        m_data.sampleSize = pType->lSampleSize;
        m_data.formatType = pType->formattype;
        m_data.format.assign(pType->pbFormat, pType->pbFormat + pType->cbFormat);
        return S_OK;
    }

    // IWMPropertyVault
    HRESULT GetPropertyCount(DWORD* p) override
    {
        if (p == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(m_mutex);
        *p = static_cast<DWORD>(m_data.properties.size());
        return S_OK;
    }
    HRESULT GetPropertyByName(const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value, DWORD* size) override
    {
        if (name == nullptr || size == nullptr) {
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_mutex);
        for (const CWMProperty& p : m_data.properties) {
            if (p.name == name) {
                if (type != nullptr) {
                    *type = p.type;
                }
                return detail::CopyBytesOut(p.value, value, size);
            }
        }
        return ASF_E_NOTFOUND;
    }
    HRESULT SetProperty(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) override
    {
        if (name == nullptr || (size > 0 && value == nullptr)) {
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_mutex);
        CWMProperty np{name, type, std::vector<uint8_t>(value, value + size)};
        for (CWMProperty& p : m_data.properties) {
            if (p.name == np.name) {
                p = std::move(np);
                return S_OK;
            }
        }
        m_data.properties.push_back(std::move(np));
        return S_OK;
    }
    HRESULT GetPropertyByIndex(DWORD index, WCHAR* name, DWORD* nameLen, WMT_ATTR_DATATYPE* type, BYTE* value,
                               DWORD* size) override
    {
        std::lock_guard lock(m_mutex);
        if (index >= m_data.properties.size()) {
            return E_INVALIDARG;
        }
        const CWMProperty& p = m_data.properties[index];
        HRESULT hr = detail::CopyTextOut(p.name, name, nameLen);
        if (FAILED(hr)) {
            return hr;
        }
        if (type != nullptr) {
            *type = p.type;
        }
        return detail::CopyBytesOut(p.value, value, size);
    }
    HRESULT CopyPropertiesFrom(IWMPropertyVault* source) override
    {
        auto* other = dynamic_cast<CWMStreamConfig*>(source);
        if (other == nullptr) {
            return E_INVALIDARG;
        }
        if (other == this) {
            return S_OK;
        }
        std::vector<CWMProperty> props = other->Data().properties;
        std::lock_guard lock(m_mutex);
        m_data.properties = std::move(props);
        return S_OK;
    }
    HRESULT Clear() override
    {
        std::lock_guard lock(m_mutex);
        m_data.properties.clear();
        return S_OK;
    }

private:
    ~CWMStreamConfig() = default;

    detail::CRefCount m_refs;
    mutable std::mutex m_mutex;
    CWMStreamData m_data;
};

// A profile on its own (not the reader's).
class CWMProfile final : public CWMProfileBase {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) {
            return E_INVALIDARG;
        }
        if (riid == IID_IUnknown || riid == IID_IWMProfile) {
            *ppv = static_cast<IWMProfile*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.Add(); }
    ULONG Release() override
    {
        const ULONG left = m_refs.Drop();
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    ~CWMProfile() override = default;
    detail::CRefCount m_refs;
};

HRESULT NewConfig(CWMStreamData data, IWMStreamConfig** pp)
{
    if (pp == nullptr) {
        return E_POINTER;
    }
    *pp = new (std::nothrow) CWMStreamConfig(std::move(data));
    return *pp != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace

bool CWMStreamData::IsVbr() const
{
    for (const CWMProperty& p : properties) {
        if (p.name == g_wszVBREnabled) {
            return ReadFlagValue(p);
        }
    }
    return false;
}

void CWMStreamData::SetVbr(bool vbr)
{
    std::vector<uint8_t> value{static_cast<uint8_t>(vbr ? 1 : 0), 0, 0, 0};
    for (CWMProperty& p : properties) {
        if (p.name == g_wszVBREnabled) {
            p.type = WMT_TYPE_BOOL;
            p.value = value;
            return;
        }
    }
    properties.push_back(CWMProperty{g_wszVBREnabled, WMT_TYPE_BOOL, value});
}

const CWMStreamData* CWMProfileData::FindStream(WORD number) const
{
    for (const CWMStreamData& s : streams) {
        if (s.number == number) {
            return &s;
        }
    }
    return nullptr;
}

HRESULT WMCreateProfile(const CWMProfileData& data, IWMProfile** ppProfile)
{
    if (ppProfile == nullptr) {
        return E_POINTER;
    }
    auto* profile = new (std::nothrow) CWMProfile();
    if (profile == nullptr) {
        *ppProfile = nullptr;
        return E_OUTOFMEMORY;
    }
    profile->SetProfileData(data);
    *ppProfile = profile;
    return S_OK;
}

HRESULT WMCreateStreamConfig(const CWMStreamData& data, IWMStreamConfig** ppConfig)
{
    return NewConfig(data, ppConfig);
}

HRESULT WMGetProfileData(IWMProfile* pProfile, CWMProfileData* pData)
{
    auto* base = dynamic_cast<CWMProfileBase*>(pProfile);
    if (base == nullptr || pData == nullptr) {
        return E_INVALIDARG;
    }
    *pData = base->ProfileData();
    return S_OK;
}

HRESULT WMGetStreamData(IWMStreamConfig* pConfig, CWMStreamData* pData)
{
    auto* config = dynamic_cast<CWMStreamConfig*>(pConfig);
    if (config == nullptr || pData == nullptr) {
        return E_INVALIDARG;
    }
    *pData = config->Data();
    return S_OK;
}

// ---- CWMProfileBase ----------------------------------------------------------------------

HRESULT CWMProfileBase::GetName(WCHAR* pwszName, DWORD* pcchName)
{
    std::lock_guard lock(m_profileMutex);
    return detail::CopyTextOut(m_profile.name, pwszName, pcchName);
}

HRESULT CWMProfileBase::SetName(const WCHAR* pwszName)
{
    std::lock_guard lock(m_profileMutex);
    m_profile.name = detail::TextIn(pwszName);
    return S_OK;
}

HRESULT CWMProfileBase::GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription)
{
    std::lock_guard lock(m_profileMutex);
    return detail::CopyTextOut(m_profile.description, pwszDescription, pcchDescription);
}

HRESULT CWMProfileBase::SetDescription(const WCHAR* pwszDescription)
{
    std::lock_guard lock(m_profileMutex);
    m_profile.description = detail::TextIn(pwszDescription);
    return S_OK;
}

HRESULT CWMProfileBase::GetStreamCount(DWORD* pcStreams)
{
    if (pcStreams == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(m_profileMutex);
    *pcStreams = static_cast<DWORD>(m_profile.streams.size());
    return S_OK;
}

HRESULT CWMProfileBase::GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig)
{
    CWMStreamData copy;
    {
        std::lock_guard lock(m_profileMutex);
        if (dwStreamIndex >= m_profile.streams.size()) {
            return E_INVALIDARG;
        }
        copy = m_profile.streams[dwStreamIndex];
    }
    return NewConfig(std::move(copy), ppConfig);
}

HRESULT CWMProfileBase::GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig)
{
    CWMStreamData copy;
    {
        std::lock_guard lock(m_profileMutex);
        const CWMStreamData* s = m_profile.FindStream(wStreamNum);
        if (s == nullptr) {
            return E_INVALIDARG;
        }
        copy = *s;
    }
    return NewConfig(std::move(copy), ppConfig);
}

HRESULT CWMProfileBase::RemoveStream(IWMStreamConfig* pConfig)
{
    WORD number = 0;
    if (pConfig == nullptr || FAILED(pConfig->GetStreamNumber(&number))) {
        return E_INVALIDARG;
    }
    return RemoveStreamByNumber(number);
}

HRESULT CWMProfileBase::RemoveStreamByNumber(WORD wStreamNum)
{
    std::lock_guard lock(m_profileMutex);
    auto& streams = m_profile.streams;
    auto it = std::find_if(streams.begin(), streams.end(),
                           [wStreamNum](const CWMStreamData& s) { return s.number == wStreamNum; });
    if (it == streams.end()) {
        return E_INVALIDARG;
    }
    streams.erase(it);
    auto& exclusions = m_profile.exclusions;
    for (CWMMutualExclusion& e : exclusions) {
        e.streams.erase(std::remove(e.streams.begin(), e.streams.end(), wStreamNum), e.streams.end());
    }
    exclusions.erase(std::remove_if(exclusions.begin(), exclusions.end(),
                                    [](const CWMMutualExclusion& e) { return e.streams.size() < 2; }),
                     exclusions.end());
    return S_OK;
}

HRESULT CWMProfileBase::AddStream(IWMStreamConfig* pConfig)
{
    CWMStreamData data;
    HRESULT hr = WMGetStreamData(pConfig, &data);
    if (FAILED(hr)) {
        return hr;
    }
    if (data.number == 0 || data.number > kMaxStreamNumber) {
        return E_INVALIDARG;
    }
    std::lock_guard lock(m_profileMutex);
    if (m_profile.FindStream(data.number) != nullptr) {
        return E_INVALIDARG;
    }
    m_profile.streams.push_back(std::move(data));
    return S_OK;
}

HRESULT CWMProfileBase::ReconfigStream(IWMStreamConfig* pConfig)
{
    CWMStreamData data;
    HRESULT hr = WMGetStreamData(pConfig, &data);
    if (FAILED(hr)) {
        return hr;
    }
    std::lock_guard lock(m_profileMutex);
    for (CWMStreamData& s : m_profile.streams) {
        if (s.number == data.number) {
            s = std::move(data);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CWMProfileBase::CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig)
{
    CWMStreamData data;
    data.majorType = guidStreamType;
    if (guidStreamType == WMMEDIATYPE_Audio) {
        data.formatType = WMFORMAT_WaveFormatEx;
        data.asfStreamType = asf::kAudioMedia;
    } else if (guidStreamType == WMMEDIATYPE_Video) {
        data.formatType = WMFORMAT_VideoInfo;
        data.asfStreamType = asf::kVideoMedia;
        data.temporalCompression = true;
    } else if (guidStreamType == WMMEDIATYPE_Script) {
        data.formatType = WMFORMAT_Script;
        data.asfStreamType = asf::kCommandMedia;
    } else {
        return E_INVALIDARG;
    }
    data.errorCorrectionType = asf::kNoErrorCorrection;
    return NewConfig(std::move(data), ppConfig);
}

CWMProfileData CWMProfileBase::ProfileData() const
{
    std::lock_guard lock(m_profileMutex);
    return m_profile;
}

void CWMProfileBase::SetProfileData(CWMProfileData data)
{
    std::lock_guard lock(m_profileMutex);
    m_profile = std::move(data);
}

} // namespace clipwerk::wmf
