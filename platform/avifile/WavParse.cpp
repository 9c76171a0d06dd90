#include "RiffParse.h"

#include "BlockReader.h"
#include "acm/AudioFrames.h"
#include "io/Endian.h"

#include <algorithm>
#include <cmath>

// WAV reading: RIFF "WAVE" with a "fmt " chunk and a "data" chunk; everything else (LIST,
// bext, fact, cue , JUNK, …) is passed over. The file presents one audio stream whose
// sample is one nBlockAlign block.
namespace clipwerk::avifile {

using io::FourCC;
using io::GetLE32;

namespace {
constexpr int64_t kMaxFormatBytes = 1 << 20;
// The data chunk is indexed in pieces so that one entry's 32-bit size always holds its
// piece, also for data past 4 GiB from a streaming writer.
constexpr int64_t kPieceBytes = 1 << 30;
constexpr int64_t kRateScanBytes = 4 << 20;
bool IsWaveForm(uint32_t id)
{
    return id == FourCC("RIFF") || id == FourCC("RF64") || id == FourCC("BW64");
}
} // namespace

void SetMissingByteRate(std::vector<uint8_t>& format, int64_t bytes, double seconds)
{
    WAVEFORMATEX wf;
    if (!ParseWaveFormat(format.data(), format.size(), wf) || wf.nAvgBytesPerSec != 0 ||
        (wf.wFormatTag != io::WAVE_FORMAT_MPEGLAYER3 && wf.wFormatTag != io::WAVE_FORMAT_MPEG) || bytes <= 0 ||
        !(seconds > 0)) {
        return;
    }
    const double rate = std::round(static_cast<double>(bytes) / seconds);
    io::PutLE32(format.data() + 8, static_cast<uint32_t>(std::clamp(rate, 1.0, 4294967295.0)));
}

AviResult ParseWavFile(const io::CFileReader& file, ParsedFile& out)
{
    out = ParsedFile{};
    const int64_t fileSize = file.Size();
    uint8_t head[12];
    if (fileSize < 12 || !file.ReadAt(0, head, sizeof head) || !IsWaveForm(GetLE32(head)) ||
        GetLE32(head + 8) != FourCC("WAVE")) {
        return AVIERR_BADFORMAT;
    }
    // RF64 and BW64 (WAV files past 4 GiB) keep their 64-bit RIFF and data sizes in a ds64
    // chunk, which comes first; their 32-bit size fields hold all bits set.
    int64_t riffSize64 = -1;
    int64_t dataSize64 = -1;
    if (GetLE32(head) != FourCC("RIFF")) {
        uint8_t ds64[8 + 16];
        if (fileSize < 12 + 8 + 16 || !file.ReadAt(12, ds64, sizeof ds64) || GetLE32(ds64) != FourCC("ds64") ||
            GetLE32(ds64 + 4) < 16) {
            return AVIERR_BADFORMAT;
        }
        riffSize64 = static_cast<int64_t>(std::min<uint64_t>(io::GetLE64(ds64 + 8), INT64_MAX / 2));
        dataSize64 = static_cast<int64_t>(std::min<uint64_t>(io::GetLE64(ds64 + 16), INT64_MAX / 2));
    }
    const uint32_t riffSize = GetLE32(head + 4);
    int64_t end = riffSize64 >= 0 ? 8 + riffSize64 : 8 + static_cast<int64_t>(riffSize);
    if ((riffSize64 < 0 && (riffSize == 0 || riffSize == 0xFFFFFFFFu)) || end > fileSize) {
        end = fileSize; // streaming writers, or a file cut short
    }

    std::vector<uint8_t> format;
    int64_t factFrames = 0; // sample frames the data decodes to, where a fact chunk says
    int64_t dataPos = -1;
    int64_t dataSize = 0;
    int64_t pos = 12;
    // Chunk headers come through one block; zeros (space a recorder preallocated) are
    // passed in a read per block.
    CBlockReader blocks(file);
    while (pos + 8 <= end) {
        const uint8_t* chunk = blocks.Peek(pos, 8);
        if (chunk == nullptr) {
            return blocks.Stopped() ? AVIERR_USERABORT : AVIERR_FILEREAD;
        }
        const uint32_t id = GetLE32(chunk);
        const uint32_t size = GetLE32(chunk + 4);
        if (id == 0 && size == 0) {
            pos = blocks.SkipZeros(pos, end);
            continue;
        }
        const int64_t avail = end - pos - 8;
        if (id == FourCC("fmt ") && format.empty()) {
            if (size > avail || size > kMaxFormatBytes || size < 16) {
                return AVIERR_BADFORMAT;
            }
            format.resize(size);
            if (!file.ReadAt(pos + 8, format.data(), size)) {
                return AVIERR_FILEREAD;
            }
        } else if (id == FourCC("fact") && size >= 4 && size <= avail) {
            uint8_t count[4];
            if (!file.ReadAt(pos + 8, count, sizeof count)) {
                return AVIERR_FILEREAD;
            }
            factFrames = GetLE32(count);
        } else if (id == FourCC("data") && dataPos < 0) {
            dataPos = pos + 8;
            if (size == 0xFFFFFFFFu && dataSize64 >= 0) {
                dataSize = std::min(dataSize64, avail); // the size the ds64 chunk holds
                break;
            }
            // A size of 0 or all bits set comes from writers that could not seek back; a
            // size past the end of the file, from a file cut short: the data runs to the end.
            const bool unknown = size == 0 || size == 0xFFFFFFFFu;
            dataSize = unknown || size > avail ? avail : size;
            if (unknown || size > avail) {
                break;
            }
        }
        if (static_cast<int64_t>(size) > avail) {
            break;
        }
        pos += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    if (blocks.Stopped()) {
        return AVIERR_USERABORT;
    }
    WAVEFORMATEX wf;
    if (format.empty() || dataPos < 0 || !ParseWaveFormat(format.data(), format.size(), wf)) {
        return AVIERR_BADFORMAT;
    }
    if (wf.nAvgBytesPerSec == 0 && factFrames > 0 && wf.nSamplesPerSec != 0) {
        SetMissingByteRate(format, dataSize, static_cast<double>(factFrames) / wf.nSamplesPerSec);
        ParseWaveFormat(format.data(), format.size(), wf);
    }
    if (wf.nAvgBytesPerSec == 0) {
        // Without a fact chunk the frames say it: their bytes over the time they play, from
        // the first few megabytes.
        std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(dataSize, kRateScanBytes)));
        if (!head.empty() && file.ReadAt(dataPos, head.data(), head.size())) {
            int64_t bytes = 0;
            double seconds = 0;
            acm::CAudioFrame frame;
            for (int64_t at = acm::FindAudioFrame(head.data(), head.size(), 0, acm::FrameCodec::Mpeg, frame);
                 at >= 0 && static_cast<size_t>(at) + frame.bytes <= head.size() && frame.sampleRate != 0;
                 at = acm::FindAudioFrame(head.data(), head.size(), static_cast<size_t>(at) + frame.bytes,
                                          acm::FrameCodec::Mpeg, frame)) {
                bytes += frame.bytes;
                seconds += static_cast<double>(frame.samples) / frame.sampleRate;
            }
            SetMissingByteRate(format, bytes, seconds);
            ParseWaveFormat(format.data(), format.size(), wf);
        }
    }

    ReadStream stream;
    // MPEG audio frames vary in size (and in VBR files nBlockAlign is not their size): its
    // data is counted in bytes.
    const bool mpeg = wf.wFormatTag == io::WAVE_FORMAT_MPEGLAYER3 || wf.wFormatTag == io::WAVE_FORMAT_MPEG;
    const uint32_t block = wf.nBlockAlign != 0 && !mpeg ? wf.nBlockAlign : 1;
    AVISTREAMINFO& info = stream.info;
    info.fccType = streamtypeAUDIO;
    info.dwScale = block;
    info.dwRate = wf.nAvgBytesPerSec != 0 ? wf.nAvgBytesPerSec : wf.nSamplesPerSec * block;
    // An ADPCM block plays wSamplesPerBlock samples: that fixes its time exactly. Some
    // writers put the codec's nominal bit rate in nAvgBytesPerSec instead of the blocks' byte
    // rate (16,000 for 44.1 kHz mono IMA ADPCM, whose blocks take 22,125 bytes a second); a
    // byte rate more than 1 % off the blocks' own gives way to it.
    const bool adpcm = wf.wFormatTag == io::WAVE_FORMAT_IMA_ADPCM || wf.wFormatTag == io::WAVE_FORMAT_ADPCM;
    const uint16_t perBlock = adpcm && format.size() >= 20 ? io::GetLE16(format.data() + 18) : 0;
    if (perBlock != 0 && wf.nSamplesPerSec != 0 && block > 1) {
        const double blockRate = static_cast<double>(wf.nSamplesPerSec) * block / perBlock;
        if (std::abs(static_cast<double>(info.dwRate) - blockRate) > blockRate / 100) {
            info.dwScale = perBlock;
            info.dwRate = wf.nSamplesPerSec;
        }
    }
    info.dwSampleSize = block;
    info.dwQuality = 0xFFFFFFFFu;
    for (int64_t at = 0; at < dataSize; at += kPieceBytes) {
        stream.index.Add(dataPos + at, static_cast<uint32_t>(std::min(kPieceBytes, dataSize - at)), true);
    }
    stream.index.Finish(block, true);
    info.dwLength = static_cast<uint32_t>(std::min<int64_t>(stream.index.Length(), UINT32_MAX));
    // About one second of sound, in whole blocks, as the suggested read size.
    const int64_t second = std::max<int64_t>(block, info.dwRate - info.dwRate % block);
    info.dwSuggestedBufferSize = static_cast<uint32_t>(std::min<int64_t>(second, dataSize));
    stream.format = std::move(format);

    AVIFILEINFO& fi = out.info;
    fi.dwCaps = AVIFILECAPS_CANREAD;
    fi.dwStreams = 1;
    fi.dwMaxBytesPerSec = wf.nAvgBytesPerSec;
    fi.dwSuggestedBufferSize = info.dwSuggestedBufferSize;
    fi.dwScale = info.dwScale;
    fi.dwRate = info.dwRate;
    fi.dwLength = info.dwLength;
    fi.szFileType = L"Wave";
    out.streams.push_back(std::move(stream));
    out.indexSource = IndexSource::Wave;
    return AVIERR_OK;
}

} // namespace clipwerk::avifile
