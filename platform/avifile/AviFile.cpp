#include "AviFile.h"

#include "AviFileImpl.h"
#include "Palette.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <new>

namespace clipwerk::avifile {

namespace {

std::atomic<int> g_initCount{0};

// A convenient read without a buffer reports at most this much, so that a caller sizing its
// buffer by the answer never allocates a whole WAV data chunk.
constexpr int64_t kMaxConvenientBytes = 1 << 20;

} // namespace

bool NamesWavFile(const std::wstring& path)
{
    if (path.size() < 4) {
        return false;
    }
    std::wstring ext = path.substr(path.size() - 4);
    for (wchar_t& c : ext) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return ext == L".wav";
}

namespace {

// The file's kind by kindName's extension, else path's: WAV for ".wav", ADTS for ".aac" (only
// when kindName asks for it: a path of ".aac" alone keeps making AVI data, as it always did),
// otherwise AVI.
AviResult CreateFile(PAVIFILE& file, const std::wstring& path, const std::wstring& kindName)
{
    const std::wstring& kind = kindName.empty() ? path : kindName;
    std::wstring extension = kindName.size() >= 4 ? kindName.substr(kindName.size() - 4) : std::wstring();
    for (wchar_t& c : extension) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    auto f = std::make_shared<CAviFile>();
    f->path = path;
    f->writer = NamesWavFile(kind)          ? CreateWavWriter()
                : extension == L".aac"      ? CreateAdtsWriter()
                                            : CreateAviWriter();
    const AviResult r = f->writer->Create(path);
    if (r != AVIERR_OK) {
        f->writer.reset();
        return r;
    }
    file = std::move(f);
    return AVIERR_OK;
}

AviResult OpenForReading(PAVIFILE& file, const std::wstring& path)
{
    auto f = std::make_shared<CAviFile>();
    f->path = path;
    if (f->reader.Open(path) != 0) {
        return AVIERR_FILEOPEN;
    }
    AviResult r = AVIERR_MEMORY;
    try {
        r = ParseMediaFile(f->reader, f->parsed);
    } catch (const std::bad_alloc&) {
        r = AVIERR_MEMORY; // an index larger than the memory: refused, not a crash
    }
    if (r != AVIERR_OK) {
        return r;
    }
    file = std::move(f);
    return AVIERR_OK;
}

AVISTREAMINFO WrittenInfo(const WriteStream& s)
{
    AVISTREAMINFO info = s.info;
    info.dwLength = static_cast<uint32_t>(std::min<int64_t>(s.length, UINT32_MAX));
    info.dwSuggestedBufferSize = s.largest;
    return info;
}

bool ReadPieces(const CAviFile& file, const CSampleIndex& index, int64_t sample, int64_t count, uint8_t* out)
{
    if (index.SampleSize() == 0) {
        const CSampleIndex::Entry& e = index.At(static_cast<size_t>(sample));
        return e.size == 0 || file.reader.ReadAt(e.offset, out, e.size);
    }
    std::vector<CSampleIndex::Piece> pieces;
    index.PiecesOf(sample, count, pieces);
    for (const CSampleIndex::Piece& p : pieces) {
        if (!file.reader.ReadAt(p.offset, out, static_cast<size_t>(p.bytes))) {
            return false;
        }
        out += p.bytes;
    }
    return true;
}

// The format block of a stream being read that is in force at sample pos: the stored block
// with every palette change up to pos applied. False when a change cannot be read.
bool FormatAt(const CAviStream& stream, int64_t pos, std::vector<uint8_t>& out)
{
    const ReadStream& rs = stream.Read();
    out = rs.format;
    const int64_t rel = pos - rs.info.dwStart;
    const auto end = std::upper_bound(rs.palette.begin(), rs.palette.end(), rel,
                                      [](int64_t v, const PaletteChangeEntry& p) { return v < p.sample; });
    // From the last change that sets the whole palette on (writers that change it every
    // frame set all of it each time), looking back by the changes' headers only.
    auto from = end;
    uint8_t head[kPaletteChangeHeaderBytes];
    while (from != rs.palette.begin()) {
        --from;
        if (!stream.file->reader.ReadAt(from->offset, head, sizeof head)) {
            return false;
        }
        if (SetsWholePalette(rs.format, head, from->size)) {
            break;
        }
    }
    std::vector<uint8_t> change;
    for (auto p = from; p != end; ++p) {
        change.resize(p->size);
        if (!stream.file->reader.ReadAt(p->offset, change.data(), p->size)) {
            return false;
        }
        ApplyPaletteChange(out, change.data(), change.size());
    }
    return true;
}

// Whether a palette change applies at or before pos, so that the format there is not the stored one.
bool PaletteChangedBy(const ReadStream& rs, int64_t pos)
{
    return !rs.palette.empty() && rs.palette.front().sample <= pos - static_cast<int64_t>(rs.info.dwStart);
}

} // namespace

void AVIFileInit() { ++g_initCount; }

void AVIFileExit()
{
    if (g_initCount > 0) {
        --g_initCount;
    }
}

AviResult AVIFileOpen(PAVIFILE& file, const std::wstring& path, uint32_t mode, const std::wstring& kindName)
{
    file.reset();
    if (path.empty()) {
        return AVIERR_FILEOPEN;
    }
    if ((mode & OF_CREATE) != 0) {
        if ((mode & (OF_WRITE | OF_READWRITE)) == 0) {
            return AVIERR_BADFLAGS;
        }
        return CreateFile(file, path, kindName);
    }
    if ((mode & (OF_WRITE | OF_READWRITE)) != 0) {
        return AVIERR_UNSUPPORTED; // existing files are never changed in place
    }
    return OpenForReading(file, path);
}

AviResult AVIFileInfo(const PAVIFILE& file, AVIFILEINFO& info)
{
    if (!file) {
        return AVIERR_BADHANDLE;
    }
    if (!file->writer) {
        info = file->parsed.info;
        return AVIERR_OK;
    }
    info = AVIFILEINFO{};
    info.dwCaps = AVIFILECAPS_CANWRITE;
    info.dwStreams = static_cast<uint32_t>(file->writer->StreamCount());
    for (int i = 0; i < file->writer->StreamCount(); ++i) {
        const WriteStream& s = file->writer->Stream(i);
        info.dwSuggestedBufferSize = std::max(info.dwSuggestedBufferSize, s.largest);
        if (s.info.fccType == streamtypeVIDEO && info.dwRate == 0) {
            info.dwScale = s.info.dwScale;
            info.dwRate = s.info.dwRate;
            info.dwLength = static_cast<uint32_t>(std::min<int64_t>(s.length, UINT32_MAX));
        }
    }
    return AVIERR_OK;
}

AviResult AVIFileGetStream(const PAVIFILE& file, PAVISTREAM& stream, FOURCC type, int32_t index)
{
    stream.reset();
    if (!file) {
        return AVIERR_BADHANDLE;
    }
    const int count = file->writer ? file->writer->StreamCount() : static_cast<int>(file->parsed.streams.size());
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        const FOURCC t = file->writer ? file->writer->Stream(i).info.fccType
                                      : file->parsed.streams[static_cast<size_t>(i)].info.fccType;
        if (type != 0 && t != type) {
            continue;
        }
        if (seen++ == index) {
            auto s = std::make_shared<CAviStream>();
            s->file = file;
            s->index = i;
            stream = std::move(s);
            return AVIERR_OK;
        }
    }
    return AVIERR_NODATA;
}

AviResult AVIFileCreateStream(const PAVIFILE& file, PAVISTREAM& stream, const AVISTREAMINFO& info)
{
    stream.reset();
    if (!file) {
        return AVIERR_BADHANDLE;
    }
    if (!file->writer) {
        return AVIERR_READONLY;
    }
    int index = 0;
    const AviResult r = file->writer->AddStream(info, index);
    if (r != AVIERR_OK) {
        return r;
    }
    auto s = std::make_shared<CAviStream>();
    s->file = file;
    s->index = index;
    stream = std::move(s);
    return AVIERR_OK;
}

AviResult AVIFileRelease(PAVIFILE& file)
{
    AviResult r = AVIERR_OK;
    if (file && file.use_count() == 1 && file->writer) {
        r = file->writer->Finish();
    }
    file.reset();
    return r;
}

void AVIFileAbandon(const PAVIFILE& file)
{
    if (file && file->writer) {
        file->writer->Abandon();
    }
}

AviResult AVIStreamRelease(PAVISTREAM& stream)
{
    AviResult r = AVIERR_OK;
    if (stream && stream.use_count() == 1 && stream->file.use_count() == 1 && stream->file->writer) {
        r = stream->file->writer->Finish();
    }
    stream.reset();
    return r;
}

AviResult AVIStreamInfo(const PAVISTREAM& stream, AVISTREAMINFO& info)
{
    if (!stream) {
        return AVIERR_BADHANDLE;
    }
    info = stream->IsWriting() ? WrittenInfo(stream->file->writer->Stream(stream->index)) : stream->Read().info;
    return AVIERR_OK;
}

AviResult AVIStreamReadFormat(const PAVISTREAM& stream, int64_t pos, void* format, int64_t* formatSize)
{
    if (!stream) {
        return AVIERR_BADHANDLE;
    }
    if (formatSize == nullptr || (format != nullptr && *formatSize < 0)) {
        return AVIERR_BADPARAM;
    }
    std::vector<uint8_t> changed;
    if (!stream->IsWriting() && PaletteChangedBy(stream->Read(), pos) && !FormatAt(*stream, pos, changed)) {
        return AVIERR_FILEREAD;
    }
    const std::vector<uint8_t>& block = stream->IsWriting()      ? stream->file->writer->Stream(stream->index).format
                                        : !changed.empty() ? changed
                                                           : stream->Read().format;
    if (format != nullptr) {
        const size_t n = std::min(static_cast<size_t>(*formatSize), block.size());
        if (n != 0) {
            std::memcpy(format, block.data(), n);
        }
    }
    *formatSize = static_cast<int64_t>(block.size());
    return AVIERR_OK;
}

AviResult AVIStreamReadFormat(const PAVISTREAM& stream, int64_t pos, std::vector<uint8_t>& format)
{
    int64_t size = 0;
    AviResult r = AVIStreamReadFormat(stream, pos, nullptr, &size);
    if (r != AVIERR_OK) {
        return r;
    }
    format.resize(static_cast<size_t>(size));
    return AVIStreamReadFormat(stream, pos, format.data(), &size);
}

AviResult AVIStreamSetFormat(const PAVISTREAM& stream, int64_t pos, const void* format, int64_t formatSize)
{
    if (!stream) {
        return AVIERR_BADHANDLE;
    }
    if (!stream->IsWriting()) {
        return AVIERR_READONLY;
    }
    if (pos != 0 || formatSize < 0 || (format == nullptr && formatSize != 0)) {
        return AVIERR_BADPARAM;
    }
    return stream->file->writer->SetFormat(stream->index, static_cast<const uint8_t*>(format),
                                           static_cast<size_t>(formatSize));
}

int64_t AVIStreamPaletteChangeCount(const PAVISTREAM& stream)
{
    return stream && !stream->IsWriting() ? static_cast<int64_t>(stream->Read().palette.size()) : 0;
}

AviResult AVIStreamReadPaletteChange(const PAVISTREAM& stream, int64_t k, int64_t* sample, int64_t* bytes,
                                     std::vector<uint8_t>* data)
{
    if (!stream) {
        return AVIERR_BADHANDLE;
    }
    if (stream->IsWriting() || k < 0 || k >= AVIStreamPaletteChangeCount(stream)) {
        return AVIERR_BADPARAM;
    }
    const ReadStream& rs = stream->Read();
    const PaletteChangeEntry& p = rs.palette[static_cast<size_t>(k)];
    if (data != nullptr) {
        data->resize(p.size);
        if (!stream->file->reader.ReadAt(p.offset, data->data(), p.size)) {
            return AVIERR_FILEREAD;
        }
    }
    if (sample != nullptr) {
        *sample = p.sample + rs.info.dwStart;
    }
    if (bytes != nullptr) {
        *bytes = p.size;
    }
    return AVIERR_OK;
}

int64_t AVIStreamFindPaletteChange(const PAVISTREAM& stream, int64_t sample)
{
    if (!stream || stream->IsWriting()) {
        return 0;
    }
    const ReadStream& rs = stream->Read();
    const int64_t rel = sample - rs.info.dwStart;
    const auto it = std::lower_bound(rs.palette.begin(), rs.palette.end(), rel,
                                     [](const PaletteChangeEntry& p, int64_t v) { return p.sample < v; });
    return static_cast<int64_t>(it - rs.palette.begin());
}

AviResult AVIStreamWritePaletteChange(const PAVISTREAM& stream, const void* data, int64_t size)
{
    if (!stream) {
        return AVIERR_BADHANDLE;
    }
    if (!stream->IsWriting()) {
        return AVIERR_READONLY;
    }
    if (data == nullptr || size < static_cast<int64_t>(kPaletteChangeHeaderBytes) ||
        size > static_cast<int64_t>(kMaxPaletteChangeBytes)) {
        return AVIERR_BADSIZE;
    }
    return stream->file->writer->WritePaletteChange(stream->index, static_cast<const uint8_t*>(data),
                                                    static_cast<size_t>(size));
}

AviResult AVIStreamRead(const PAVISTREAM& stream, int64_t start, int64_t samples, void* buffer, int64_t bufferSize,
                        int64_t* bytesRead, int64_t* samplesRead)
{
    int64_t bytesOut = 0;
    int64_t samplesOut = 0;
    auto report = [&](AviResult r) {
        if (bytesRead != nullptr) {
            *bytesRead = bytesOut;
        }
        if (samplesRead != nullptr) {
            *samplesRead = samplesOut;
        }
        return r;
    };
    if (!stream) {
        return report(AVIERR_BADHANDLE);
    }
    if (stream->IsWriting()) {
        return report(AVIERR_UNSUPPORTED);
    }
    if (bufferSize < 0 || (samples < 0 && samples != AVISTREAMREAD_CONVENIENT)) {
        return report(AVIERR_BADPARAM);
    }
    const ReadStream& rs = stream->Read();
    const CSampleIndex& index = rs.index;
    const int64_t pos = start - rs.info.dwStart;
    const uint32_t sampleSize = index.SampleSize();
    int64_t count = samples == AVISTREAMREAD_CONVENIENT ? index.ConvenientSamples(pos) : samples;
    if (samples == AVISTREAMREAD_CONVENIENT && buffer == nullptr && sampleSize != 0) {
        count = std::min(count, std::max<int64_t>(1, kMaxConvenientBytes / sampleSize));
    }
    int64_t bytes = index.BytesOf(pos, count);
    if (count == 0) {
        return report(AVIERR_OK);
    }
    if (buffer == nullptr) {
        bytesOut = bytes;
        samplesOut = count;
        return report(AVIERR_OK);
    }
    if (sampleSize != 0 && bufferSize < bytes) {
        const int64_t fit = bufferSize / sampleSize; // whole samples only
        if (fit == 0) {
            bytesOut = std::min<int64_t>(sampleSize, bytes);
            return report(AVIERR_BUFFERTOOSMALL);
        }
        count = fit;
        bytes = index.BytesOf(pos, count);
    } else if (sampleSize == 0 && bufferSize < bytes) {
        bytesOut = bytes;
        return report(AVIERR_BUFFERTOOSMALL);
    }
    if (!ReadPieces(*stream->file, index, pos, count, static_cast<uint8_t*>(buffer))) {
        return report(AVIERR_FILEREAD);
    }
    bytesOut = bytes;
    samplesOut = count;
    return report(AVIERR_OK);
}

AviResult AVIStreamWrite(const PAVISTREAM& stream, int64_t start, int64_t samples, const void* buffer,
                         int64_t bufferSize, uint32_t flags, int64_t* samplesWritten, int64_t* bytesWritten)
{
    if (samplesWritten != nullptr) {
        *samplesWritten = 0;
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (!stream) {
        return AVIERR_BADHANDLE;
    }
    if (!stream->IsWriting()) {
        return AVIERR_READONLY;
    }
    CMediaWriter& writer = *stream->file->writer;
    const WriteStream& s = writer.Stream(stream->index);
    const int64_t end = static_cast<int64_t>(s.info.dwStart) + s.length;
    if ((start != -1 && start != end) || samples < 0 || bufferSize < 0 || (buffer == nullptr && bufferSize != 0)) {
        return AVIERR_BADPARAM;
    }
    int64_t written = 0;
    const AviResult r = writer.Write(stream->index, static_cast<const uint8_t*>(buffer), static_cast<size_t>(bufferSize),
                                     (flags & AVIIF_KEYFRAME) != 0, written);
    if (r != AVIERR_OK) {
        return r;
    }
    if (samplesWritten != nullptr) {
        *samplesWritten = written;
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = bufferSize;
    }
    return AVIERR_OK;
}

int64_t AVIStreamFindSample(const PAVISTREAM& stream, int64_t pos, uint32_t flags)
{
    if (!stream || stream->IsWriting()) {
        return -1;
    }
    const ReadStream& rs = stream->Read();
    const CSampleIndex& index = rs.index;
    const int64_t start = rs.info.dwStart;
    int64_t rel = pos - start;
    bool forward = (flags & FIND_NEXT) != 0;
    if ((flags & FIND_FROM_START) != 0) {
        rel = 0;
        forward = true;
    }
    int64_t found = -1;
    switch (flags & FIND_TYPE) {
    case FIND_KEY:
        found = forward ? index.NextKey(rel) : index.PrevKey(rel);
        break;
    case FIND_FORMAT: {
        // The format starts at the first sample and changes where a palette change applies.
        if (index.Length() == 0 || (forward && rel >= index.Length()) || (!forward && rel < 0)) {
            break;
        }
        rel = std::clamp<int64_t>(rel, 0, index.Length() - 1);
        found = 0;
        for (const PaletteChangeEntry& p : rs.palette) {
            if (p.sample <= 0 || p.sample >= index.Length()) {
                continue;
            }
            if (forward && p.sample >= rel) {
                found = rel == 0 ? 0 : p.sample;
                break;
            }
            if (!forward && p.sample <= rel) {
                found = p.sample;
            }
        }
        if (forward && found < rel) {
            found = -1;
        }
        break;
    }
    default:
        found = forward ? index.NextNonEmpty(rel) : index.PrevNonEmpty(rel);
        break;
    }
    return found < 0 ? -1 : found + start;
}

int64_t AVIStreamStart(const PAVISTREAM& stream)
{
    if (!stream) {
        return 0;
    }
    return stream->IsWriting() ? stream->file->writer->Stream(stream->index).info.dwStart : stream->Read().info.dwStart;
}

int64_t AVIStreamLength(const PAVISTREAM& stream)
{
    if (!stream) {
        return 0;
    }
    return stream->IsWriting() ? stream->file->writer->Stream(stream->index).length : stream->Read().index.Length();
}

} // namespace clipwerk::avifile
