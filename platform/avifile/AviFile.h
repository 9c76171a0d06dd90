#pragma once

#include "io/RiffFormats.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The AVI file service: open AVI and WAV files and their streams, read headers, formats and
// stored samples, search key frames; create AVI (or WAV) files, add streams, append samples;
// save whole streams into a new file with a progress callback.
//
// Units: sample numbers count in the stream's own unit. For a stream whose header has
// dwSampleSize 0 (video always, VBR audio) one sample is one stored chunk; otherwise one
// sample is dwSampleSize bytes (for audio that is one nBlockAlign block), and only the
// stream's last sample may be shorter. The first sample of a stream is AVIStreamStart (the
// header's dwStart), the last AVIStreamStart + length - 1.
//
// Handles are reference counted: a stream keeps its file alive. A file created for writing
// is completed on disk (headers, lengths, indexes) when its last handle is released.
namespace clipwerk::avifile {

using AviResult = int32_t; // 0 = success, negative = one of the AVIERR_ codes
using FOURCC = uint32_t;

constexpr FOURCC MakeFourCC(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// ---- result codes (facility ITF, 0x4000 + n) ---------------------------------------------
constexpr AviResult AviError(uint32_t n) { return static_cast<AviResult>(0x80040000u + 0x4000u + n); }
constexpr AviResult AVIERR_OK = 0;
constexpr AviResult AVIERR_UNSUPPORTED = AviError(101);
constexpr AviResult AVIERR_BADFORMAT = AviError(102);
constexpr AviResult AVIERR_MEMORY = AviError(103);
constexpr AviResult AVIERR_INTERNAL = AviError(104);
constexpr AviResult AVIERR_BADFLAGS = AviError(105);
constexpr AviResult AVIERR_BADPARAM = AviError(106);
constexpr AviResult AVIERR_BADSIZE = AviError(107);
constexpr AviResult AVIERR_BADHANDLE = AviError(108);
constexpr AviResult AVIERR_FILEREAD = AviError(109);
constexpr AviResult AVIERR_FILEWRITE = AviError(110);
constexpr AviResult AVIERR_FILEOPEN = AviError(111);
constexpr AviResult AVIERR_READONLY = AviError(114);
constexpr AviResult AVIERR_NODATA = AviError(115);
constexpr AviResult AVIERR_BUFFERTOOSMALL = AviError(116);
constexpr AviResult AVIERR_USERABORT = AviError(198);
constexpr AviResult AVIERR_ERROR = AviError(199);

// ---- open modes --------------------------------------------------------------------------
constexpr uint32_t OF_READ = 0x0000;
constexpr uint32_t OF_WRITE = 0x0001;
constexpr uint32_t OF_READWRITE = 0x0002;
constexpr uint32_t OF_SHARE_EXCLUSIVE = 0x0010;
constexpr uint32_t OF_SHARE_DENY_WRITE = 0x0020;
constexpr uint32_t OF_SHARE_DENY_NONE = 0x0040;
constexpr uint32_t OF_CREATE = 0x1000;

// ---- stream types and flags --------------------------------------------------------------
constexpr FOURCC streamtypeVIDEO = MakeFourCC("vids");
constexpr FOURCC streamtypeAUDIO = MakeFourCC("auds");
constexpr FOURCC streamtypeMIDI = MakeFourCC("mids");
constexpr FOURCC streamtypeTEXT = MakeFourCC("txts");

constexpr uint32_t AVISTREAMINFO_DISABLED = 0x00000001;
constexpr uint32_t AVISTREAMINFO_FORMATCHANGES = 0x00010000;

constexpr uint32_t AVIFILEINFO_HASINDEX = 0x00000010;
constexpr uint32_t AVIFILEINFO_MUSTUSEINDEX = 0x00000020;
constexpr uint32_t AVIFILEINFO_ISINTERLEAVED = 0x00000100;
constexpr uint32_t AVIFILEINFO_WASCAPTUREFILE = 0x00010000;
constexpr uint32_t AVIFILEINFO_COPYRIGHTED = 0x00020000;
constexpr uint32_t AVIFILECAPS_CANREAD = 0x00000001;
constexpr uint32_t AVIFILECAPS_CANWRITE = 0x00000002;

// Sample flags of AVIStreamWrite.
constexpr uint32_t AVIIF_LIST = 0x00000001;
constexpr uint32_t AVIIF_KEYFRAME = 0x00000010;
constexpr uint32_t AVIIF_NO_TIME = 0x00000100;

// AVIStreamRead: "as many samples as convenient" (one chunk, or for fixed-size samples the
// rest of the chunk that holds start, as far as the buffer holds).
constexpr int64_t AVISTREAMREAD_CONVENIENT = -1;

// AVIStreamFindSample flags: a direction and a kind.
constexpr uint32_t FIND_DIR = 0x000F;
constexpr uint32_t FIND_NEXT = 0x0001;
constexpr uint32_t FIND_PREV = 0x0004;
constexpr uint32_t FIND_FROM_START = 0x0008;
constexpr uint32_t FIND_TYPE = 0x00F0;
constexpr uint32_t FIND_KEY = 0x0010;
constexpr uint32_t FIND_ANY = 0x0020;
constexpr uint32_t FIND_FORMAT = 0x0040;

// AVICOMPRESSOPTIONS flags.
constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 0x00000001;
constexpr uint32_t AVICOMPRESSF_DATARATE = 0x00000002;
constexpr uint32_t AVICOMPRESSF_KEYFRAMES = 0x00000004;
constexpr uint32_t AVICOMPRESSF_VALID = 0x00000008;

// ---- structures --------------------------------------------------------------------------
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct AVIFILEINFO {
    uint32_t dwMaxBytesPerSec = 0;
    uint32_t dwFlags = 0;
    uint32_t dwCaps = 0;
    uint32_t dwStreams = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
    uint32_t dwScale = 0; // time base of the file: that of its first video stream
    uint32_t dwRate = 0;
    uint32_t dwLength = 0; // in dwScale / dwRate units
    uint32_t dwEditCount = 0;
    std::wstring szFileType;
};

struct AVISTREAMINFO {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwCaps = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0; // dwRate / dwScale = samples per second
    uint32_t dwStart = 0;
    uint32_t dwLength = 0; // samples in the stream (as indexed, not as the header claims)
    uint32_t dwInitialFrames = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0; // 0: one chunk per sample
    RECT rcFrame;
    uint32_t dwEditCount = 0;
    uint32_t dwFormatChangeCount = 0;
    std::wstring szName;
};

// Options for one stream of AVISaveV. Nothing is recompressed: a stream is always copied as
// stored; `format` (the lpFormat block), when given, must equal the source's format.
struct AVICOMPRESSOPTIONS {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    uint32_t dwKeyFrameEvery = 0;
    uint32_t dwQuality = 0;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
    std::vector<uint8_t> lpFormat; // its size is cbFormat
    std::vector<uint8_t> lpParms;
    uint32_t dwInterleaveEvery = 0;
};

// ---- format blocks (as stored in strf / fmt chunks, little-endian) -----------------------
using io::BITMAPINFOHEADER;
using io::kBitmapInfoHeaderSize;
using io::kWaveFormatExSize;
using io::ParseBitmapInfoHeader;
using io::ParseWaveFormat;
using io::PutBitmapInfoHeader;
using io::PutWaveFormat;
using io::WAVE_FORMAT_EXTENSIBLE;
using io::WAVE_FORMAT_PCM;
using io::WAVEFORMATEX;

// ---- handles -----------------------------------------------------------------------------
class CAviFile;
class CAviStream;
using PAVIFILE = std::shared_ptr<CAviFile>;
using PAVISTREAM = std::shared_ptr<CAviStream>;

// Reference-counted start and end of the service; harmless to nest.
void AVIFileInit();
void AVIFileExit();

// Opens an existing AVI or WAV file for reading (any mode without OF_CREATE; the file is
// never opened for writing), or with OF_CREATE | OF_WRITE creates a new file: a WAV file
// when the path ends in ".wav" (one audio stream), otherwise an AVI file.
// AVIERR_FILEOPEN: cannot open/create; AVIERR_BADFORMAT: not a readable AVI/WAV file.
// With OF_CREATE, kindName (when given) chooses the kind by its extension instead of path's:
// a WAV file for ".wav", an ADTS stream of raw AAC frames for ".aac" (only through
// kindName), otherwise AVI (a save under a name that says otherwise).
AviResult AVIFileOpen(PAVIFILE& file, const std::wstring& path, uint32_t mode, const std::wstring& kindName = {});
AviResult AVIFileInfo(const PAVIFILE& file, AVIFILEINFO& info);
// The index-th stream of the given type (0 = any type), or AVIERR_NODATA.
AviResult AVIFileGetStream(const PAVIFILE& file, PAVISTREAM& stream, FOURCC type, int32_t index);
// Adds a stream to a file being written; dwLength and dwSuggestedBufferSize of the header
// are ignored (the writer counts them).
AviResult AVIFileCreateStream(const PAVIFILE& file, PAVISTREAM& stream, const AVISTREAMINFO& info);
// Drops the handle. When it was the last handle of a file being written, the file is
// completed now and the result of that is returned (a file that cannot be completed is
// removed, so no broken output looks complete).
AviResult AVIFileRelease(PAVIFILE& file);
AviResult AVIStreamRelease(PAVISTREAM& stream);
// Drops a file being written: its releases then complete nothing and nothing reaches its
// name (an earlier file there stays as it was). For a run that failed.
void AVIFileAbandon(const PAVIFILE& file);

AviResult AVIStreamInfo(const PAVISTREAM& stream, AVISTREAMINFO& info);
// format null: *formatSize = size of the format block. Otherwise copies
// min(*formatSize, size) bytes and sets *formatSize to the block's size.
AviResult AVIStreamReadFormat(const PAVISTREAM& stream, int64_t pos, void* format, int64_t* formatSize);
AviResult AVIStreamReadFormat(const PAVISTREAM& stream, int64_t pos, std::vector<uint8_t>& format);
// Sets the format of a stream being written, before its first sample (pos 0).
AviResult AVIStreamSetFormat(const PAVISTREAM& stream, int64_t pos, const void* format, int64_t formatSize);

// Palette changes of a video stream of 8 bits or fewer a pixel ("##pc" chunks, each an
// AVIPALCHANGE; see Palette.h). A change is stored before the first frame it applies to.
// AVIStreamReadFormat at a position gives the format with the palette in force for that
// frame: the stored one with every change up to that frame applied.
int64_t AVIStreamPaletteChangeCount(const PAVISTREAM& stream);
// Change k (0 = the first, in stream order): the sample of the first frame it applies to,
// its size and, when data is given, its stored bytes. AVIERR_BADPARAM for a k outside the
// stream's changes.
AviResult AVIStreamReadPaletteChange(const PAVISTREAM& stream, int64_t k, int64_t* sample, int64_t* bytes,
                                     std::vector<uint8_t>* data);
// The first change that applies from sample or later (AVIStreamPaletteChangeCount when none).
int64_t AVIStreamFindPaletteChange(const PAVISTREAM& stream, int64_t sample);
// Appends a palette change to a video stream being written: it applies from the next frame
// written. The chunk is listed in idx1 (flagged AVIIF_NO_TIME) when it lies in the first RIFF;
// OpenDML chunk indexes list frames only. AVIERR_BADSIZE for data that is no AVIPALCHANGE.
AviResult AVIStreamWritePaletteChange(const PAVISTREAM& stream, const void* data, int64_t size);

// Reads stored data from sample start. samples: a count or AVISTREAMREAD_CONVENIENT. With a
// null buffer only *bytesRead / *samplesRead are reported (what a read would give). A
// start outside the stream reads 0 samples and 0 bytes with AVIERR_OK. A buffer too small
// for one sample: AVIERR_BUFFERTOOSMALL, with the needed size in *bytesRead.
AviResult AVIStreamRead(const PAVISTREAM& stream, int64_t start, int64_t samples, void* buffer, int64_t bufferSize,
                        int64_t* bytesRead, int64_t* samplesRead);
// Appends samples at start (which must be AVIStreamStart + the samples written so far, or
// -1 for "at the end"); one call is one stored chunk. flags: AVIIF_KEYFRAME or 0. The
// stream grows by what the data holds in its unit: one sample per call for dwSampleSize 0,
// otherwise bufferSize / dwSampleSize; *samplesWritten reports that growth.
AviResult AVIStreamWrite(const PAVISTREAM& stream, int64_t start, int64_t samples, const void* buffer,
                         int64_t bufferSize, uint32_t flags, int64_t* samplesWritten, int64_t* bytesWritten);
// The nearest sample of the kind (FIND_KEY, FIND_ANY = non-empty, FIND_FORMAT = where the
// format, that is the palette, changes) at or before (FIND_PREV) or at or after (FIND_NEXT)
// pos; FIND_FROM_START searches from the start onwards. -1 when there is none.
int64_t AVIStreamFindSample(const PAVISTREAM& stream, int64_t pos, uint32_t flags);
int64_t AVIStreamStart(const PAVISTREAM& stream);
int64_t AVIStreamLength(const PAVISTREAM& stream);
inline int64_t AVIStreamEnd(const PAVISTREAM& stream) { return AVIStreamStart(stream) + AVIStreamLength(stream); }
inline bool AVIStreamIsKeyFrame(const PAVISTREAM& stream, int64_t pos)
{
    return AVIStreamFindSample(stream, pos, FIND_KEY | FIND_PREV) == pos;
}

// Progress in percent (0..100); a non-zero return asks the save to stop.
using AVISAVECALLBACK = std::function<int(int percent)>;

// Writes the stored samples of the given streams, unchanged, into a new file at path: a
// WAV file when it ends in ".wav" (exactly one audio stream), otherwise an AVI file, video
// and audio interleaved by time. options may be null, or hold null entries. A path that is
// the same file as a source is refused (AVIERR_BADPARAM). When the callback asks to stop,
// the output is completed with what was written and AVIERR_USERABORT is returned; after any
// other failure no output is left behind.
// kindName, when given, chooses WAV, ADTS or AVI instead of path's extension (see AVIFileOpen).
AviResult AVISaveV(const std::wstring& path, const AVISAVECALLBACK& callback, int streamCount,
                   const PAVISTREAM* streams, const AVICOMPRESSOPTIONS* const* options,
                   const std::wstring& kindName = {});

} // namespace clipwerk::avifile
