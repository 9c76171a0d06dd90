#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "WmfInterfaces.h"

// Header information (attributes, codec descriptions, script commands) as plain data, and
// the IWMHeaderInfo3 methods over it. The reader fills it from a file; the writer embeds a
// writable one for its output and takes its data with HeaderData() when it writes.
namespace clipwerk::wmf {

struct CWMAttribute {
    WORD stream = 0;                       // 0 = file level
    WORD language = 0;                     // index into the language list
    std::wstring name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    std::vector<uint8_t> value;            // STRING: UTF-16LE with 0 terminator
};

struct CWMCodecInfo {
    WMT_CODEC_INFO_TYPE type = WMT_CODECINFO_UNKNOWN;
    std::wstring name;
    std::wstring description;
    std::vector<uint8_t> info;             // codec-specific bytes (audio: the format tag, video: the FourCC)
};

struct CWMScript {
    std::wstring type;
    std::wstring command;
    QWORD time = 0;                        // presentation time, 100-ns units
};

struct CWMMarker {
    std::wstring name;
    QWORD time = 0;                        // presentation time without preroll, 100-ns units
};

struct CWMHeaderData {
    std::vector<CWMAttribute> attributes;  // in file order
    std::vector<CWMCodecInfo> codecs;
    std::vector<CWMScript> scripts;
    std::vector<CWMMarker> markers;
};

// True for attributes that the runtime computes itself (Duration, Bitrate, Seekable, …):
// a writer refuses to set them (E_INVALIDARG), the file's values are derived on reading.
bool IsComputedAttribute(const std::wstring& name);

// IUnknown is left to the embedding object. The methods of IWMHeaderInfo (16-bit value
// lengths) see only the attributes whose values fit; the extended methods of IWMHeaderInfo3
// see all of them.
class CWMHeaderInfoBase : public IWMHeaderInfo3 {
public:
    enum class Mode {
        kReadOnly,   // every change fails with NS_E_INVALID_REQUEST
        kWritable,   // computed attributes are refused with E_INVALIDARG
    };
    explicit CWMHeaderInfoBase(Mode mode) : m_mode(mode) {}

    HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) override;
    HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) override;
    HRESULT GetAttributeByName(WORD* pwStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                               WORD* pcbLength) override;
    HRESULT SetAttribute(WORD wStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE type, const BYTE* pValue,
                         WORD cbLength) override;
    HRESULT GetMarkerCount(WORD* pcMarkers) override;
    HRESULT GetMarker(WORD wIndex, WCHAR* pwszMarkerName, WORD* pcchMarkerNameLen, QWORD* pcnsMarkerTime) override;
    HRESULT AddMarker(const WCHAR* pwszMarkerName, QWORD cnsMarkerTime) override;
    HRESULT RemoveMarker(WORD wIndex) override;
    HRESULT GetScriptCount(WORD* pcScripts) override;
    HRESULT GetScript(WORD wIndex, WCHAR* pwszType, WORD* pcchTypeLen, WCHAR* pwszCommand, WORD* pcchCommandLen,
                      QWORD* pcnsScriptTime) override;
    HRESULT AddScript(const WCHAR* pwszType, const WCHAR* pwszCommand, QWORD cnsScriptTime) override;
    HRESULT RemoveScript(WORD wIndex) override;
    HRESULT GetCodecInfoCount(DWORD* pcCodecInfos) override;
    HRESULT GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                         WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                         BYTE* pbCodecInfo) override;
    HRESULT GetVersion(WORD* pwVersion) override;
    HRESULT GetAttributeIndices(WORD wStreamNum, const WCHAR* pwszName, WORD* pwLangIndex, WORD* pwIndices,
                                WORD* pwCount) override;
    HRESULT GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, WCHAR* pwszName, WORD* pwNameLen,
                                  WMT_ATTR_DATATYPE* pType, WORD* pwLangIndex, BYTE* pValue,
                                  DWORD* pdwDataLength) override;
    HRESULT ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE type, WORD wLangIndex,
                            const BYTE* pValue, DWORD dwLength) override;
    HRESULT AddAttribute(WORD wStreamNum, const WCHAR* pszName, WORD* pwIndex, WMT_ATTR_DATATYPE type,
                         WORD wLangIndex, const BYTE* pValue, DWORD dwLength) override;
    HRESULT DeleteAttribute(WORD wStreamNum, WORD wIndex) override;
    HRESULT AddCodecInfo(const WCHAR* pwszName, const WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType,
                         WORD cbCodecInfo, const BYTE* pbCodecInfo) override;

    CWMHeaderData HeaderData() const;
    void SetHeaderData(CWMHeaderData data);

protected:
    mutable std::mutex m_headerMutex;
    CWMHeaderData m_header;
    Mode m_mode;
};

} // namespace clipwerk::wmf
