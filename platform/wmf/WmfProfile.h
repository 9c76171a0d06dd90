#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WmfInterfaces.h"

// Profiles and stream configurations as plain, copyable data, and the COM objects over them.
// A profile read from a file (the reader's IWMProfile) and one built by hand are the same
// kind of object; the writer takes its data with WMGetProfileData.
namespace clipwerk::wmf {

struct CWMProperty {
    std::wstring name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    std::vector<uint8_t> value;
};

struct CWMStreamData {
    WORD number = 0;                       // 1 … 127
    GUID majorType = GUID_NULL;            // WMMEDIATYPE_Video, WMMEDIATYPE_Audio, …
    GUID subtype = GUID_NULL;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    ULONG sampleSize = 0;
    GUID formatType = GUID_NULL;           // WMFORMAT_VideoInfo, WMFORMAT_WaveFormatEx, …
    std::vector<uint8_t> format;           // the format block, little-endian file layout
    DWORD bitrate = 0;                     // bits per second
    DWORD bufferWindow = 0;                // milliseconds
    std::wstring name;
    std::wstring connectionName;
    std::vector<CWMProperty> properties;   // the stream's property vault ("_VBRENABLED", …)

    // What the source file stored beyond the media type, kept so that a copy of the stream
    // can be written with the same layout. A muxer may ignore these.
    GUID asfStreamType = GUID_NULL;        // asf::kAudioMedia, asf::kVideoMedia, …
    GUID errorCorrectionType = GUID_NULL;  // asf::kNoErrorCorrection or asf::kAudioSpread
    std::vector<uint8_t> errorCorrectionData;
    QWORD avgTimePerFrame = 0;             // 100-ns units, 0 when unknown
    DWORD maxObjectSize = 0;               // bytes, 0 when unknown
    WORD languageIndex = 0;

    // The "_VBRENABLED" property as a flag (false when absent).
    bool IsVbr() const;
    void SetVbr(bool vbr);
};

// Streams of which a player plays one (the same content at several bit rates, or in several
// languages).
struct CWMMutualExclusion {
    GUID type = GUID_NULL;                 // bit rate, language, or unknown
    std::vector<WORD> streams;             // two or more
};

struct CWMProfileData {
    std::wstring name;
    std::wstring description;
    std::vector<CWMStreamData> streams;    // in profile (file) order
    // Removing a stream takes it out of these; one that keeps fewer than two goes.
    std::vector<CWMMutualExclusion> exclusions;

    const CWMStreamData* FindStream(WORD number) const;
};

// A new, independent profile object holding a copy of data.
HRESULT WMCreateProfile(const CWMProfileData& data, IWMProfile** ppProfile);
// A new stream configuration object holding a copy of data.
HRESULT WMCreateStreamConfig(const CWMStreamData& data, IWMStreamConfig** ppConfig);
// Copies the data out of a profile or stream configuration made by this runtime
// (E_INVALIDARG for null or a foreign object).
HRESULT WMGetProfileData(IWMProfile* pProfile, CWMProfileData* pData);
HRESULT WMGetStreamData(IWMStreamConfig* pConfig, CWMStreamData* pData);

// The profile methods over a CWMProfileData, thread-safe; IUnknown is left to the object
// that embeds it (the reader is its own profile, as the runtime's reader is).
class CWMProfileBase : public IWMProfile {
public:
    HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) override;
    HRESULT SetName(const WCHAR* pwszName) override;
    HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) override;
    HRESULT SetDescription(const WCHAR* pwszDescription) override;
    HRESULT GetStreamCount(DWORD* pcStreams) override;
    HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
    HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
    HRESULT RemoveStream(IWMStreamConfig* pConfig) override;
    HRESULT RemoveStreamByNumber(WORD wStreamNum) override;
    HRESULT AddStream(IWMStreamConfig* pConfig) override;
    HRESULT ReconfigStream(IWMStreamConfig* pConfig) override;
    HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;

    CWMProfileData ProfileData() const;
    void SetProfileData(CWMProfileData data);

protected:
    mutable std::mutex m_profileMutex;
    CWMProfileData m_profile;
};

} // namespace clipwerk::wmf
