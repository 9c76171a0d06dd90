#include "AviFile.h"

#include "AviFileImpl.h"
#include "acm/AudioFrames.h"
#include "io/Endian.h"

#include <algorithm>
#include <cmath>

// Whole-stream save: the stored samples of the sources go unchanged into a new file. With a
// video stream among the sources, every other stream is interleaved with it by time: one
// frame, then each other stream up to the end time of that frame. MPEG audio stored as a
// byte stream (dwSampleSize 1, as WAV files hold MP3) goes into an AVI file one frame per
// chunk, the layout whose header times every frame: a byte stream's time base is one byte
// rate, which VBR sound does not have, and players then misplace its frames.
namespace clipwerk::avifile {

namespace {

// Fixed-size samples are moved in pieces of at most this many bytes.
constexpr int64_t kCopyBytes = 1 << 20;
constexpr int kMaxStreams = 100;

struct Source {
    PAVISTREAM in;
    PAVISTREAM out;
    AVISTREAMINFO info;
    int64_t start = 0;
    int64_t pos = 0; // next sample to copy (absolute, from dwStart)
    int64_t end = 0;
    bool timed = false; // rate and scale usable for interleaving
    int64_t palette = 0; // next palette change to copy
    // MPEG audio bytes written a frame per chunk: the frames' samples and rate (the output's
    // dwScale and dwRate), the frames written, and the bytes read but not yet written.
    bool framed = false;
    uint32_t frameSamples = 0;
    uint32_t frameRate = 0;
    int64_t framesOut = 0;
    std::vector<uint8_t> pending;
};

class CSaver {
public:
    CSaver(const AVISAVECALLBACK& callback) : m_callback(callback) {}

    AviResult Run(const std::wstring& path, int count, const PAVISTREAM* streams, const AVICOMPRESSOPTIONS* const* options,
                  const std::wstring& kindName)
    {
        AviResult r = Prepare(count, streams, options, path);
        if (r != AVIERR_OK) {
            return r;
        }
        r = AVIFileOpen(m_file, path, OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE, kindName);
        if (r != AVIERR_OK) {
            return r;
        }
        if (!NamesWavFile(kindName.empty() ? path : kindName)) {
            for (Source& s : m_sources) {
                FrameMpegBytes(s);
            }
        }
        r = CreateStreams();
        if (r == AVIERR_OK) {
            r = Copy();
        }
        if (r != AVIERR_OK && r != AVIERR_USERABORT) {
            m_file->writer->Abandon(); // a failed save leaves nothing that looks complete
        }
        for (Source& s : m_sources) {
            s.out.reset();
        }
        const AviResult finished = AVIFileRelease(m_file);
        if (r == AVIERR_OK || r == AVIERR_USERABORT) {
            return finished != AVIERR_OK ? finished : r;
        }
        return r;
    }

private:
    AviResult Prepare(int count, const PAVISTREAM* streams, const AVICOMPRESSOPTIONS* const* options,
                      const std::wstring& path)
    {
        if (count <= 0 || count > kMaxStreams || streams == nullptr || path.empty()) {
            return AVIERR_BADPARAM;
        }
        for (int i = 0; i < count; ++i) {
            const PAVISTREAM& in = streams[i];
            if (!in) {
                return AVIERR_BADHANDLE;
            }
            if (in->IsWriting()) {
                return AVIERR_UNSUPPORTED;
            }
            if (io::SameFile(path, in->file->path)) {
                return AVIERR_BADPARAM; // the output would destroy its own source
            }
            Source s;
            s.in = in;
            AVIStreamInfo(in, s.info);
            s.start = AVIStreamStart(in);
            s.pos = s.start;
            s.end = AVIStreamEnd(in);
            s.timed = s.info.dwRate != 0 && s.info.dwScale != 0;
            // Nothing is converted: a requested format must be the stored one.
            const AVICOMPRESSOPTIONS* o = options != nullptr ? options[i] : nullptr;
            if (o != nullptr && !o->lpFormat.empty() && o->lpFormat != in->Read().format) {
                return AVIERR_UNSUPPORTED;
            }
            if (m_master < 0 && s.info.fccType == streamtypeVIDEO && s.timed) {
                m_master = i;
            }
            m_sources.push_back(std::move(s));
        }
        return AVIERR_OK;
    }

    AviResult CreateStreams()
    {
        int64_t bytes = 0;
        for (const Source& s : m_sources) {
            bytes += s.in->Read().index.TotalBytes();
        }
        m_file->writer->ExpectBytes(bytes);
        for (Source& s : m_sources) {
            AVISTREAMINFO info = s.info;
            std::vector<uint8_t> format = s.in->Read().format;
            if (s.framed) {
                // A chunk is a frame: frames of frameSamples samples at frameRate, the lead of
                // the sound kept in whole frames. Readers take a block of a frame's samples as
                // the sign of a frame per chunk.
                const double lead = static_cast<double>(s.info.dwStart) * s.info.dwScale / s.info.dwRate;
                info.dwSampleSize = 0;
                info.dwScale = s.frameSamples;
                info.dwRate = s.frameRate;
                info.dwStart = static_cast<uint32_t>(
                    std::clamp(std::floor(lead * s.frameRate / s.frameSamples + 0.5), 0.0, 4294967295.0));
                io::PutLE16(format.data() + 12, static_cast<uint16_t>(s.frameSamples));
            }
            AviResult r = AVIFileCreateStream(m_file, s.out, info);
            if (r != AVIERR_OK) {
                return r;
            }
            r = AVIStreamSetFormat(s.out, 0, format.data(), static_cast<int64_t>(format.size()));
            if (r != AVIERR_OK) {
                return r;
            }
        }
        return AVIERR_OK;
    }

    AviResult Copy()
    {
        AviResult r = Progress();
        if (r != AVIERR_OK) {
            return r;
        }
        if (m_master >= 0) {
            Source& master = m_sources[static_cast<size_t>(m_master)];
            while (master.pos < master.end) {
                r = CopyUnit(master, master.end);
                if (r != AVIERR_OK) {
                    return r;
                }
                for (size_t i = 0; i < m_sources.size(); ++i) {
                    if (static_cast<int>(i) == m_master) {
                        continue;
                    }
                    if (m_sources[i].framed) {
                        r = CopyFramesBefore(m_sources[i], static_cast<double>(master.pos) * master.info.dwScale /
                                                               master.info.dwRate);
                    } else if (m_sources[i].timed) {
                        r = CopyUpTo(m_sources[i], LimitAt(m_sources[i], master));
                    }
                    if (r != AVIERR_OK) {
                        return r;
                    }
                }
                r = Progress();
                if (r != AVIERR_OK) {
                    return r;
                }
            }
        }
        // What is left: everything without a master, and the tails past the last frame.
        for (Source& s : m_sources) {
            while (s.framed && s.pos < s.end) {
                r = CopyFrame(s);
                if (r == AVIERR_OK) {
                    r = Progress();
                }
                if (r != AVIERR_OK) {
                    return r;
                }
            }
            while (s.pos < s.end) {
                r = CopyUnit(s, s.end);
                if (r == AVIERR_OK) {
                    r = Progress();
                }
                if (r != AVIERR_OK) {
                    return r;
                }
            }
            // Palette changes stored after the last frame go last, as they stood.
            r = CopyPaletteChanges(s, INT64_MAX);
            if (r != AVIERR_OK) {
                return r;
            }
        }
        return AVIERR_OK;
    }

    // The palette changes of s that apply from sample `upTo` or earlier and are not yet
    // copied: they go before that sample's frame, where they stood.
    AviResult CopyPaletteChanges(Source& s, int64_t upTo)
    {
        const int64_t end = upTo == INT64_MAX ? AVIStreamPaletteChangeCount(s.in) : AVIStreamFindPaletteChange(s.in, upTo + 1);
        while (s.palette < end) {
            AviResult r = AVIStreamReadPaletteChange(s.in, s.palette, nullptr, nullptr, &m_buffer);
            if (r != AVIERR_OK) {
                return r;
            }
            r = AVIStreamWritePaletteChange(s.out, m_buffer.data(), static_cast<int64_t>(m_buffer.size()));
            if (r != AVIERR_OK) {
                return r;
            }
            ++s.palette;
        }
        return AVIERR_OK;
    }

    // Makes s a source written a frame per chunk when it is MPEG audio stored as bytes whose
    // first frame header is found; otherwise it stays as stored.
    static void FrameMpegBytes(Source& s)
    {
        constexpr int64_t kSearch = 8192;
        const std::vector<uint8_t>& format = s.in->Read().format;
        WAVEFORMATEX wf;
        if (s.info.fccType != streamtypeAUDIO || s.info.dwSampleSize != 1 || !s.timed ||
            !ParseWaveFormat(format.data(), format.size(), wf) ||
            acm::FrameCodecOfTag(wf.wFormatTag) != acm::FrameCodec::Mpeg) {
            return;
        }
        std::vector<uint8_t> head(static_cast<size_t>(std::min(kSearch, s.end - s.start)));
        int64_t got = 0;
        acm::CAudioFrame frame;
        if (head.empty() ||
            AVIStreamRead(s.in, s.start, static_cast<int64_t>(head.size()), head.data(), static_cast<int64_t>(head.size()),
                          &got, nullptr) != AVIERR_OK ||
            acm::FindAudioFrame(head.data(), static_cast<size_t>(got), 0, acm::FrameCodec::Mpeg, frame) < 0 ||
            frame.samples == 0 || frame.samples > UINT16_MAX || frame.sampleRate == 0) {
            return;
        }
        s.framed = true;
        s.frameSamples = frame.samples;
        s.frameRate = frame.sampleRate;
    }

    // The frames of a framed source that start before t seconds, one chunk each.
    AviResult CopyFramesBefore(Source& s, double t)
    {
        const double start = static_cast<double>(s.info.dwStart) * s.info.dwScale / s.info.dwRate;
        while (s.pos < s.end && start + static_cast<double>(s.framesOut) * s.frameSamples / s.frameRate < t) {
            if (const AviResult r = CopyFrame(s); r != AVIERR_OK) {
                return r;
            }
        }
        return AVIERR_OK;
    }

    // The next frame of a framed source as one chunk. Bytes that start no frame (damage, a
    // tag) are passed over to the next frame header; the stream's last frame goes as it is
    // when it is cut short, and fewer bytes than a header at its end are dropped: no decoder
    // can use them. At the end of the stream s.pos is s.end.
    AviResult CopyFrame(Source& s)
    {
        constexpr int64_t kReadBytes = 16384;
        std::vector<uint8_t>& p = s.pending;
        acm::CAudioFrame frame;
        for (;;) {
            const int64_t have = static_cast<int64_t>(p.size());
            const bool more = s.pos + have < s.end;
            const bool header = p.size() >= acm::kAudioHeaderBytes &&
                                acm::ParseAudioFrame(p.data(), p.size(), acm::FrameCodec::Mpeg, frame);
            if (header && (p.size() >= frame.bytes || !more)) {
                break;
            }
            if (!header && p.size() >= acm::kAudioHeaderBytes) {
                const int64_t next = acm::FindAudioFrame(p.data(), p.size(), 1, acm::FrameCodec::Mpeg, frame);
                // Without a header in view, the last bytes may still begin one.
                const size_t skip = next > 0 ? static_cast<size_t>(next) : p.size() - (acm::kAudioHeaderBytes - 1);
                p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(skip));
                s.pos += static_cast<int64_t>(skip);
                continue;
            }
            if (!more) {
                s.pos += have;
                p.clear();
                return AVIERR_OK;
            }
            const int64_t count = std::min(kReadBytes, s.end - s.pos - have);
            p.resize(static_cast<size_t>(have + count));
            int64_t got = 0;
            if (AVIStreamRead(s.in, s.pos + have, count, p.data() + have, count, &got, nullptr) != AVIERR_OK || got <= 0) {
                return AVIERR_FILEREAD;
            }
            p.resize(static_cast<size_t>(have + got));
        }
        const size_t bytes = std::min<size_t>(frame.bytes, p.size());
        const AviResult r =
            AVIStreamWrite(s.out, -1, 1, p.data(), static_cast<int64_t>(bytes), AVIIF_KEYFRAME, nullptr, nullptr);
        if (r != AVIERR_OK) {
            return r;
        }
        p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(bytes));
        s.pos += static_cast<int64_t>(bytes);
        ++s.framesOut;
        return AVIERR_OK;
    }

    // The first sample of s that starts at or after the end of the master's last frame.
    static int64_t LimitAt(const Source& s, const Source& master)
    {
        using u128 = unsigned __int128;
        const u128 num = static_cast<u128>(static_cast<uint64_t>(master.pos)) * master.info.dwScale * s.info.dwRate;
        const u128 den = static_cast<u128>(master.info.dwRate) * s.info.dwScale;
        const u128 limit = (num + den - 1) / den;
        return limit > static_cast<u128>(s.end) ? s.end : static_cast<int64_t>(limit);
    }

    AviResult CopyUpTo(Source& s, int64_t limit)
    {
        while (s.pos < std::min(limit, s.end)) {
            const AviResult r = CopyUnit(s, limit);
            if (r != AVIERR_OK) {
                return r;
            }
        }
        return AVIERR_OK;
    }

    // One output chunk: one stored chunk, or for fixed-size samples the samples up to limit
    // in pieces of at most kCopyBytes.
    AviResult CopyUnit(Source& s, int64_t limit)
    {
        if (const AviResult r = CopyPaletteChanges(s, s.pos); r != AVIERR_OK) {
            return r;
        }
        int64_t count = 1;
        if (s.info.dwSampleSize != 0) {
            const int64_t most = std::max<int64_t>(1, kCopyBytes / s.info.dwSampleSize);
            count = std::min({limit - s.pos, s.end - s.pos, most});
        }
        int64_t bytes = 0;
        int64_t samples = 0;
        AviResult r = AVIStreamRead(s.in, s.pos, count, nullptr, 0, &bytes, &samples);
        if (r != AVIERR_OK || samples <= 0) {
            return AVIERR_FILEREAD;
        }
        m_buffer.resize(static_cast<size_t>(std::max<int64_t>(bytes, 1)));
        r = AVIStreamRead(s.in, s.pos, count, m_buffer.data(), static_cast<int64_t>(m_buffer.size()), &bytes, &samples);
        if (r != AVIERR_OK || samples <= 0) {
            return AVIERR_FILEREAD;
        }
        const bool key = s.info.fccType != streamtypeVIDEO || AVIStreamIsKeyFrame(s.in, s.pos);
        r = AVIStreamWrite(s.out, -1, samples, m_buffer.data(), bytes, key ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
        if (r != AVIERR_OK) {
            return r;
        }
        s.pos += samples;
        return AVIERR_OK;
    }

    // The share of every stream already written, averaged over the streams.
    AviResult Progress()
    {
        if (!m_callback) {
            return AVIERR_OK;
        }
        double done = 0;
        for (const Source& s : m_sources) {
            const int64_t length = s.end - s.start;
            done += length > 0 ? static_cast<double>(s.pos - s.start) / static_cast<double>(length) : 1.0;
        }
        const int percent = static_cast<int>(100.0 * done / static_cast<double>(m_sources.size()));
        return m_callback(std::min(percent, 100)) != 0 ? AVIERR_USERABORT : AVIERR_OK;
    }

    const AVISAVECALLBACK& m_callback;
    PAVIFILE m_file;
    std::vector<Source> m_sources;
    std::vector<uint8_t> m_buffer;
    int m_master = -1;
};

} // namespace

AviResult AVISaveV(const std::wstring& path, const AVISAVECALLBACK& callback, int streamCount,
                   const PAVISTREAM* streams, const AVICOMPRESSOPTIONS* const* options, const std::wstring& kindName)
{
    CSaver saver(callback);
    return saver.Run(path, streamCount, streams, options, kindName);
}

} // namespace clipwerk::avifile
