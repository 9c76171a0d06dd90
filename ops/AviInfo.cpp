// `info` for AVI and WAV files, through the AVI file service.

#include "avi/AviErrors.h"
#include "avi/DecAVIAudio.h"
#include "avifile/AviFile.h"
#include "MediaInfo.h"

#include <algorithm>
#include <cstdio>

namespace clipwerk::ops {

namespace {
using namespace avifile;

std::string FourCCText(FOURCC v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

std::string WaveTagText(uint16_t tag)
{
    const char* name = tag == 0x0001 ? "PCM" : tag == 0x0002 ? "MS ADPCM" : tag == 0x0003 ? "IEEE float"
                     : tag == 0x0006 ? "A-law" : tag == 0x0007 ? "mu-law" : tag == 0x0011 ? "IMA ADPCM"
                     : tag == 0x0031 ? "GSM 6.10" : tag == 0x0050 ? "MPEG audio" : tag == 0x0055 ? "MPEG Layer-3"
                     : tag == 0x2000 ? "AC-3" : tag == 0xFFFE ? "extensible" : "other";
    char text[48];
    std::snprintf(text, sizeof text, "0x%04X (%s)", tag, name);
    return text;
}

// A stream as the service presents it: header, format, counts.
CStreamInfo DescribeStream(const PAVISTREAM& stream, double& endSeconds)
{
    CStreamInfo s;
    AVISTREAMINFO header;
    if (AVIStreamInfo(stream, header) != AVIERR_OK) {
        return s;
    }
    std::vector<uint8_t> format;
    AVIStreamReadFormat(stream, AVIStreamStart(stream), format);
    s.rate = header.dwScale != 0 ? static_cast<double>(header.dwRate) / header.dwScale : 0.0;
    s.count = AVIStreamLength(stream);
    if (s.rate > 0) {
        endSeconds = std::max(endSeconds, static_cast<double>(AVIStreamEnd(stream)) / s.rate);
    }
    if (header.fccType == streamtypeVIDEO) {
        s.kind = 'v';
        BITMAPINFOHEADER bih;
        if (ParseBitmapInfoHeader(format.data(), format.size(), bih)) {
            s.codec = FourCCText(bih.biCompression != 0 ? bih.biCompression : header.fccHandler);
            s.detail = std::to_string(bih.biWidth) + "x" + std::to_string(bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight);
        } else {
            s.codec = FourCCText(header.fccHandler);
        }
        s.keyCount = 0;
        for (int64_t pos = AVIStreamFindSample(stream, AVIStreamStart(stream), FIND_KEY | FIND_NEXT); pos >= 0;) {
            ++s.keyCount;
            const int64_t next = AVIStreamFindSample(stream, pos + 1, FIND_KEY | FIND_NEXT);
            pos = next > pos ? next : -1;   // each search moves forward, so the walk ends
        }
    } else if (header.fccType == streamtypeAUDIO) {
        s.kind = 'a';
        s.countUnit = header.dwSampleSize == 0 ? "chunks" : "blocks";
        WAVEFORMATEX wf;
        if (ParseWaveFormat(format.data(), format.size(), wf)) {
            s.codec = WaveTagText(wf.wFormatTag);
            s.detail = std::to_string(wf.nSamplesPerSec) + " Hz, " + std::to_string(wf.nChannels) + " ch, " +
                       std::to_string(wf.wBitsPerSample) + " bit";
        }
    } else {
        s.kind = 's';
        s.codec = FourCCText(header.fccType);
    }
    return s;
}

int ReadRiffInfo(const std::wstring& path, CMediaInfo& info, const char* container)
{
    AVIFileInit();
    PAVIFILE file;
    int code = 0;
    AVIFILEINFO fileInfo;
    if (AVIFileOpen(file, path, OF_READ | OF_SHARE_DENY_NONE) != AVIERR_OK) {
        code = media::kFileOpenFailed;
    } else if (AVIFileInfo(file, fileInfo) != AVIERR_OK) {
        code = media::kFileInfoFailed;
    } else {
        info.container = container;
        double end = 0;
        for (uint32_t i = 0; i < fileInfo.dwStreams; ++i) {
            PAVISTREAM stream;
            if (AVIFileGetStream(file, stream, 0, static_cast<int32_t>(i)) != AVIERR_OK) {
                code = media::kStreamGetFailed;
                break;
            }
            info.streams.push_back(DescribeStream(stream, end));
            AVIStreamRelease(stream);
        }
        info.durationSeconds = end;
        // The operations take one sound stream: the last, or the one chosen.
        std::vector<size_t> sound;
        for (size_t i = 0; i < info.streams.size(); ++i) {
            if (info.streams[i].kind == 'a') {
                sound.push_back(i);
            }
        }
        const int choice = media::AudioStreamChoice();
        if (sound.size() > 1 && choice < static_cast<int>(sound.size())) {
            info.streams[sound[choice < 0 ? sound.size() - 1 : static_cast<size_t>(choice)]].used = true;
        }
    }
    if (file) {
        AVIFileRelease(file);
    }
    AVIFileExit();
    return code;
}
} // namespace

int ReadAviInfo(const std::wstring& path, CMediaInfo& info)
{
    return ReadRiffInfo(path, info, "AVI");
}

int ReadWavInfo(const std::wstring& path, CMediaInfo& info)
{
    return ReadRiffInfo(path, info, "WAV");
}

} // namespace clipwerk::ops
