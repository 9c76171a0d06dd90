#pragma once

#include "WmfCore.h"
#include "WmfGuids.h"
#include "WmfMediaTypes.h"

// The interfaces of the Windows Media runtime stand-in that the media layer calls: the
// asynchronous reader with a program-driven clock, header information, profiles and stream
// configurations, and the writer fed with compressed samples.
namespace clipwerk::wmf {

// Type of an attribute or property value. Sizes: DWORD 4, BOOL 4, QWORD 8, WORD 2, GUID 16,
// STRING UTF-16LE bytes with a 0 terminator, BINARY any.
enum WMT_ATTR_DATATYPE : uint32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

enum WMT_STATUS : uint32_t {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_BUFFERING_START = 2,
    WMT_BUFFERING_STOP = 3,
    WMT_EOF = 4,
    WMT_END_OF_SEGMENT = 5,
    WMT_END_OF_STREAMING = 6,
    WMT_LOCATING = 7,
    WMT_CONNECTING = 8,
    WMT_NO_RIGHTS = 9,
    WMT_MISSING_CODEC = 10,
    WMT_STARTED = 11,
    WMT_STOPPED = 12,
    WMT_CLOSED = 13,
};

enum WMT_CODEC_INFO_TYPE : uint32_t {
    WMT_CODECINFO_AUDIO = 0,
    WMT_CODECINFO_VIDEO = 1,
    WMT_CODECINFO_UNKNOWN = 0xFFFFFFFFu,
};

enum WMT_STREAM_SELECTION : uint32_t {
    WMT_OFF = 0,
    WMT_CLEANPOINT_ONLY = 1,
    WMT_ON = 2,
};

// Sample flags of OnStreamSample and WriteStreamSample.
constexpr DWORD WM_SF_CLEANPOINT = 0x1;
constexpr DWORD WM_SF_DISCONTINUITY = 0x2;
constexpr DWORD WM_SF_DATALOSS = 0x4;

// Attribute names of the file level (stream 0) that the reader derives from the header.
inline constexpr const WCHAR* g_wszWMDuration = L"Duration";       // QWORD, play duration − preroll, 100 ns
inline constexpr const WCHAR* g_wszWMBitrate = L"Bitrate";         // DWORD, bits per second
inline constexpr const WCHAR* g_wszWMSeekable = L"Seekable";       // BOOL
inline constexpr const WCHAR* g_wszWMStridable = L"Stridable";     // BOOL
inline constexpr const WCHAR* g_wszWMBroadcast = L"Broadcast";     // BOOL
inline constexpr const WCHAR* g_wszWMProtected = L"Is_Protected";  // BOOL
inline constexpr const WCHAR* g_wszWMHasAudio = L"HasAudio";       // BOOL
inline constexpr const WCHAR* g_wszWMHasVideo = L"HasVideo";       // BOOL
inline constexpr const WCHAR* g_wszWMHasScript = L"HasScript";     // BOOL
inline constexpr const WCHAR* g_wszWMFileSize = L"FileSize";       // QWORD, bytes
inline constexpr const WCHAR* g_wszWMNumberOfFrames = L"NumberOfFrames"; // QWORD, data packets
// The content description's five texts.
inline constexpr const WCHAR* g_wszWMTitle = L"Title";
inline constexpr const WCHAR* g_wszWMAuthor = L"Author";
inline constexpr const WCHAR* g_wszWMCopyright = L"Copyright";
inline constexpr const WCHAR* g_wszWMDescription = L"Description";
inline constexpr const WCHAR* g_wszWMRating = L"Rating";
// Stream property of IWMPropertyVault: DWORD/BOOL, the stream has a variable bit rate.
inline constexpr const WCHAR* g_wszVBREnabled = L"_VBRENABLED";

// ---- media properties, stream configurations, profiles ----------------------------------

class IWMMediaProps : public IUnknown {
public:
    virtual HRESULT GetType(GUID* pguidType) = 0;
    // pType null: *pcbType receives the size of the whole block (record + format).
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    virtual HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) = 0;
};

// Writer inputs (uncompressed data); only ever set to none here.
class IWMInputMediaProps : public IWMMediaProps {};

class IWMPropertyVault : public IUnknown {
public:
    virtual HRESULT GetPropertyCount(DWORD* pdwCount) = 0;
    // pValue null: *pdwSize receives the size.
    virtual HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                      DWORD* pdwSize) = 0;
    virtual HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE type, const BYTE* pValue, DWORD dwSize) = 0;
    virtual HRESULT GetPropertyByIndex(DWORD dwIndex, WCHAR* pszName, DWORD* pdwNameLen, WMT_ATTR_DATATYPE* pType,
                                       BYTE* pValue, DWORD* pdwSize) = 0;
    virtual HRESULT CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) = 0;
    virtual HRESULT Clear() = 0;
};

// One stream of a profile. The object also answers IWMMediaProps and IWMPropertyVault.
// It is a copy: changes reach a profile only through AddStream or ReconfigStream.
class IWMStreamConfig : public IUnknown {
public:
    virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
    virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;   // 1 … 127
    virtual HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT SetStreamName(const WCHAR* pwszStreamName) = 0;
    virtual HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT SetConnectionName(const WCHAR* pwszInputName) = 0;
    virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;   // bits per second
    virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
    virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;   // milliseconds
    virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;
};

class IWMProfile : public IUnknown {
public:
    virtual HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) = 0;
    virtual HRESULT SetName(const WCHAR* pwszName) = 0;
    virtual HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
    virtual HRESULT SetDescription(const WCHAR* pwszDescription) = 0;
    virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
    // Both hand out a new copy of the stream (caller releases).
    virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT RemoveStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT RemoveStreamByNumber(WORD wStreamNum) = 0;
    // Adds a copy at the end; fails when the number is 0, too large or already present.
    virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
    // Replaces the stream of the same number by a copy of pConfig.
    virtual HRESULT ReconfigStream(IWMStreamConfig* pConfig) = 0;
    // A new, empty stream of the given major type (not yet part of the profile).
    virtual HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
};

// ---- header information ------------------------------------------------------------------

class IWMHeaderInfo : public IUnknown {
public:
    virtual HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) = 0;
    // Index within the attributes of *pwStreamNum. pwszName / pValue null: sizes only.
    virtual HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                        WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) = 0;
    virtual HRESULT GetAttributeByName(WORD* pwStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                       BYTE* pValue, WORD* pcbLength) = 0;
    virtual HRESULT SetAttribute(WORD wStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE type, const BYTE* pValue,
                                 WORD cbLength) = 0;
    virtual HRESULT GetMarkerCount(WORD* pcMarkers) = 0;
    // Name length in characters; null buffer: size only. Time in 100-ns units, without preroll.
    virtual HRESULT GetMarker(WORD wIndex, WCHAR* pwszMarkerName, WORD* pcchMarkerNameLen, QWORD* pcnsMarkerTime) = 0;
    virtual HRESULT AddMarker(const WCHAR* pwszMarkerName, QWORD cnsMarkerTime) = 0;
    virtual HRESULT RemoveMarker(WORD wIndex) = 0;
    virtual HRESULT GetScriptCount(WORD* pcScripts) = 0;
    // Lengths in characters; null buffers: sizes only. Times in 100-ns units.
    virtual HRESULT GetScript(WORD wIndex, WCHAR* pwszType, WORD* pcchTypeLen, WCHAR* pwszCommand,
                              WORD* pcchCommandLen, QWORD* pcnsScriptTime) = 0;
    virtual HRESULT AddScript(const WCHAR* pwszType, const WCHAR* pwszCommand, QWORD cnsScriptTime) = 0;
    virtual HRESULT RemoveScript(WORD wIndex) = 0;
};

class IWMHeaderInfo2 : public IWMHeaderInfo {
public:
    virtual HRESULT GetCodecInfoCount(DWORD* pcCodecInfos) = 0;
    // Lengths of name and description in characters, codec data in bytes; null buffers: sizes.
    virtual HRESULT GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                                 WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                                 BYTE* pbCodecInfo) = 0;
};

class IWMHeaderInfo3 : public IWMHeaderInfo2 {
public:
    virtual HRESULT GetVersion(WORD* pwVersion) = 0;
    virtual HRESULT GetAttributeIndices(WORD wStreamNum, const WCHAR* pwszName, WORD* pwLangIndex, WORD* pwIndices,
                                        WORD* pwCount) = 0;
    virtual HRESULT GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, WCHAR* pwszName, WORD* pwNameLen,
                                          WMT_ATTR_DATATYPE* pType, WORD* pwLangIndex, BYTE* pValue,
                                          DWORD* pdwDataLength) = 0;
    virtual HRESULT ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE type, WORD wLangIndex,
                                    const BYTE* pValue, DWORD dwLength) = 0;
    virtual HRESULT AddAttribute(WORD wStreamNum, const WCHAR* pszName, WORD* pwIndex, WMT_ATTR_DATATYPE type,
                                 WORD wLangIndex, const BYTE* pValue, DWORD dwLength) = 0;
    virtual HRESULT DeleteAttribute(WORD wStreamNum, WORD wIndex) = 0;
    virtual HRESULT AddCodecInfo(const WCHAR* pwszName, const WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType,
                                 WORD cbCodecInfo, const BYTE* pbCodecInfo) = 0;
};

// ---- reader ---------------------------------------------------------------------------------

class IWMStatusCallback : public IUnknown {
public:
    // pValue points to a value of dwType (valid during the call) or is null.
    virtual HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue,
                             void* pvContext) = 0;
};

class IWMReaderCallback : public IWMStatusCallback {
public:
    // Uncompressed output sample; this runtime decodes nothing and never calls it.
    virtual HRESULT OnSample(DWORD dwOutputNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                             INSSBuffer* pSample, void* pvContext) = 0;
};

// Found by QueryInterface on the callback given to IWMReader::Open.
class IWMReaderCallbackAdvanced : public IUnknown {
public:
    virtual HRESULT OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                                   INSSBuffer* pSample, void* pvContext) = 0;
    virtual HRESULT OnTime(QWORD cnsCurrentTime, void* pvContext) = 0;
    virtual HRESULT OnStreamSelection(WORD wStreamCount, WORD* pStreamNumbers, WMT_STREAM_SELECTION* pSelections,
                                      void* pvContext) = 0;
    virtual HRESULT OnOutputPropsChanged(DWORD dwOutputNum, WM_MEDIA_TYPE* pMediaType, void* pvContext) = 0;
    virtual HRESULT AllocateForStream(WORD wStreamNum, DWORD cbBuffer, INSSBuffer** ppBuffer, void* pvContext) = 0;
    virtual HRESULT AllocateForOutput(DWORD dwOutputNum, DWORD cbBuffer, INSSBuffer** ppBuffer,
                                      void* pvContext) = 0;
};

// Asynchronous reader. The object also answers IWMReaderAdvanced, IWMHeaderInfo(2,3) and
// IWMProfile (the file's profile). Callbacks arrive on a thread of the reader.
class IWMReader : public IUnknown {
public:
    // Answers WMT_OPENED (with the result) through the callback, also when opening failed.
    virtual HRESULT Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void* pvContext) = 0;
    // Stops delivery; when it returns, no callback is running and none will arrive.
    virtual HRESULT Close() = 0;
    virtual HRESULT GetOutputCount(DWORD* pcOutputs) = 0;
    // cnsDuration 0: to the end. Answers WMT_STARTED, then samples, then WMT_EOF; a read
    // that fails (the file shrank, an I/O error) ends with WMT_ERROR and the failure instead.
    // From cnsStart on, every sample comes as a start at 0 gives it; some earlier ones come
    // too (delivery begins at a packet before that time), for the caller to skip.
    virtual HRESULT Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void* pvContext) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
};

class IWMReaderAdvanced : public IUnknown {
public:
    // With a user-provided clock, samples are delivered only up to the time granted by
    // DeliverTime, then OnTime reports that time.
    virtual HRESULT SetUserProvidedClock(BOOL fUserClock) = 0;
    virtual HRESULT GetUserProvidedClock(BOOL* pfUserClock) = 0;
    virtual HRESULT DeliverTime(QWORD cnsTime) = 0;
    virtual HRESULT SetManualStreamSelection(BOOL fSelection) = 0;
    virtual HRESULT GetManualStreamSelection(BOOL* pfSelection) = 0;
    virtual HRESULT SetStreamsSelected(WORD cStreamCount, const WORD* pwStreamNumbers,
                                       const WMT_STREAM_SELECTION* pSelections) = 0;
    virtual HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) = 0;
    // Compressed delivery through IWMReaderCallbackAdvanced::OnStreamSample.
    virtual HRESULT SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples) = 0;
    virtual HRESULT GetReceiveStreamSamples(WORD wStreamNum, BOOL* pfReceiveStreamSamples) = 0;
    virtual HRESULT GetMaxStreamSampleSize(WORD wStream, DWORD* pcbMax) = 0;
};

// ---- writer ---------------------------------------------------------------------------------

// Writer of an ASF file from compressed samples. The object also answers
// IWMWriterAdvanced and IWMHeaderInfo(2,3) (the header of the output).
class IWMWriter : public IUnknown {
public:
    virtual HRESULT SetProfile(IWMProfile* pProfile) = 0;
    virtual HRESULT SetOutputFilename(const WCHAR* pwszFilename) = 0;
    virtual HRESULT GetInputCount(DWORD* pcInputs) = 0;
    // pInput null: the input takes no uncompressed data (its stream is fed by WriteStreamSample).
    virtual HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) = 0;
    virtual HRESULT BeginWriting() = 0;
    // Completes the file.
    virtual HRESULT EndWriting() = 0;
    virtual HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) = 0;
    virtual HRESULT Flush() = 0;
};

class IWMWriterAdvanced : public IUnknown {
public:
    // Times in 100-ns units (presentation time, without preroll); send time in milliseconds.
    virtual HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD msSampleSendTime,
                                      QWORD cnsSampleDuration, DWORD dwFlags, INSSBuffer* pSample) = 0;
    virtual HRESULT SetLiveSource(BOOL fIsLiveSource) = 0;
    virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
    virtual HRESULT GetWriterTime(QWORD* pcnsCurrentTime) = 0;
};

// ---- factories --------------------------------------------------------------------------------

// pUnkCert must be null and dwRights is ignored: no protected content is ever played.
HRESULT WMCreateReader(IUnknown* pUnkCert, DWORD dwRights, IWMReader** ppReader);
HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter);

} // namespace clipwerk::wmf
