#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What `info` tells about a file, gathered through the same readers the operations use.
namespace clipwerk::ops {

struct CStreamInfo {
    char kind = '?';          // 'v' video, 'a' audio, 's' script or other data
    std::string codec;        // FourCC or format tag, e.g. "FMP4", "0x0055 (MPEG Layer-3)"
    std::string detail;       // "160x120" or "22050 Hz, 1 ch, 16 bit"
    double rate = 0.0;        // frames (or samples) per second; 0 when unknown
    int64_t count = -1;       // frames, or audio samples (blocks); -1 when unknown
    std::string countUnit = "frames";
    int64_t keyCount = -1;    // key frames; -1 when unknown
    std::string edits;        // the edit list as text, for containers that have one
    bool used = false;        // of several sound streams, the one the operations take
};

struct CMediaInfo {
    std::string container;    // "AVI", "WAV", "ASF", "FLV", "MP4", "MOV"
    double durationSeconds = -1.0;
    double startSeconds = -1.0;   // time of the first sample, when the container has one
    std::vector<CStreamInfo> streams;
};

enum class Container { Unknown, Avi, Wav, Asf, Flv, Mp4 };

// The container named by the file's first bytes; Unknown for anything else or a short file.
Container SniffContainer(const std::wstring& path);

// Fills info for one file; returns 0 or the error code of the reader that refused it.
int ReadMediaInfo(const std::wstring& path, CMediaInfo& info);

// "video FMP4, 160x120, 15.000 fps, 61 frames, 5 key frames": one stream as `info` lists it.
std::string DescribeStream(const CStreamInfo& stream);
// "AVI, 0:00:04.066 · FMP4 160x120 15 fps · 0x0055 (MPEG Layer-3) 22050 Hz, 1 ch": the
// file in one short line, for a panel that has just taken it.
std::string SummarizeMedia(const CMediaInfo& info);

#ifdef CLIPWERK_HAVE_FLV
int ReadFlvInfo(const std::wstring& path, CMediaInfo& info);
#endif
#ifdef CLIPWERK_HAVE_AVI
int ReadAviInfo(const std::wstring& path, CMediaInfo& info);
int ReadWavInfo(const std::wstring& path, CMediaInfo& info);
#endif
#ifdef CLIPWERK_HAVE_MP4
int ReadMp4Info(const std::wstring& path, CMediaInfo& info);
#endif
#ifdef CLIPWERK_HAVE_WMV
int ReadAsfInfo(const std::wstring& path, CMediaInfo& info);
#endif

} // namespace clipwerk::ops
