// Drives the ASF muxer from the fuzz bytes: a file description (streams with their
// type-specific data, packet size, index interval, preroll, attributes, codec list, scripts),
// then samples of any stream, time step, key flag and size, written into a real file. A file
// the muxer says it completed, from streams whose formats the reader accepts, must open in
// the demuxer and give back every sample of every stream, in order, with its bytes (and for
// video its key flag); a run that failed anywhere must leave nothing under the output name.
// (The muxer stores the type-specific data as given; the writer object in front of it only
// hands it formats that it built itself.)
//
// Bytes, in order (missing bytes read as 0):
//   streams-1 (2 bits) · per stream: number, kind (audio/video/command), type-specific
//   length and bytes, bitrate, buffer window, frame duration · packet size (16 bits) ·
//   index interval · preroll · attributes, codecs, scripts (a count and short fields each) ·
//   then per sample: stream, flags (key, a jump in time), time step, size, fill byte.
#include "tests/support/FuzzOutputFolder.h"
#include "wmf/AsfDemuxer.h"
#include "wmf/AsfGuids.h"
#include "wmf/AsfMux.h"
#include "wmf/AsfStreamFormat.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace clipwerk::wmf;

class CBytes {
public:
    CBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    std::vector<uint8_t> Take(size_t n)
    {
        std::vector<uint8_t> v;
        for (size_t i = 0; i < n; ++i) {
            v.push_back(U8());
        }
        return v;
    }
    std::wstring Text(size_t maxLength)
    {
        const size_t n = U8() % (maxLength + 1);
        std::wstring s;
        for (size_t i = 0; i < n; ++i) {
            s.push_back(static_cast<wchar_t>(U8() | 0x20)); // never a terminator inside
        }
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// What one stream received: sizes, a running hash of the bytes, key flags.
struct CTrace {
    std::vector<size_t> sizes;
    uint64_t hash = 1469598103934665603ull;
    std::vector<bool> keys;

    void Add(const uint8_t* data, size_t size, bool key)
    {
        sizes.push_back(size);
        for (size_t i = 0; i < size; ++i) {
            hash = (hash ^ data[i]) * 1099511628211ull;
        }
        keys.push_back(key);
    }
    bool operator==(const CTrace& o) const { return sizes == o.sizes && hash == o.hash; }
};

AsfFileDesc Describe(CBytes& in)
{
    AsfFileDesc desc;
    const int streams = 1 + in.U8() % 4;
    for (int i = 0; i < streams; ++i) {
        AsfStreamDesc s;
        const uint8_t number = in.U8();
        s.number = number < 0xF0 ? static_cast<uint16_t>(1 + number % 127) : number; // now and then invalid
        const uint8_t kind = in.U8() % 3;
        s.streamType = kind == 0 ? asf::kAudioMedia : kind == 1 ? asf::kVideoMedia : asf::kCommandMedia;
        s.typeSpecific = in.Take(in.U8());
        s.bitrate = in.U16() * 100u;
        s.bufferWindow = in.U16();
        s.avgTimePerFrame = in.U16() * 1000ull;
        desc.streams.push_back(std::move(s));
    }
    desc.packetSize = in.U16();
    desc.indexInterval = (1 + in.U8()) * 1'000'000ull;
    const uint8_t preroll = in.U8();
    desc.prerollMs = preroll == 0xFF ? -1 : preroll * 10;
    for (int n = in.U8() % 4; n > 0; --n) {
        AsfAttribute a;
        a.stream = in.U8() % 3;
        a.type = static_cast<AsfValueType>(in.U8() % 7);
        a.name = in.Text(12);
        a.value = in.Take(in.U8() % 32);
        desc.attributes.push_back(std::move(a));
    }
    for (int n = in.U8() % 3; n > 0; --n) {
        AsfCodecEntry c;
        c.type = in.U8() % 3 == 2 ? 0xFFFF : in.U8() % 3;
        c.name = in.Text(12);
        c.description = in.Text(12);
        c.info = in.Take(in.U8() % 8);
        desc.codecs.push_back(std::move(c));
    }
    for (int n = in.U8() % 3; n > 0; --n) {
        AsfScript s;
        s.type = in.Text(8);
        s.command = in.Text(16);
        s.time = in.U16() * 10000ull;
        desc.scripts.push_back(std::move(s));
    }
    return desc;
}

// Reads the file back; false when it does not open or a sample cannot be read.
bool ReadBack(const std::string& path, std::map<uint16_t, CTrace>& traces)
{
    auto source = std::make_unique<asf::CAsfFileSource>();
    if (source->Open(std::wstring(path.begin(), path.end())) != 0) {
        return false;
    }
    asf::CAsfDemuxer demuxer;
    if (FAILED(demuxer.Open(std::move(source)))) {
        return false;
    }
    asf::CAsfSample sample;
    HRESULT hr = S_OK;
    while ((hr = demuxer.NextSample(sample)) == S_OK) {
        if (sample.discontinuity) {
            return false;
        }
        traces[sample.stream].Add(sample.data.data(), sample.data.size(), sample.keyFrame);
    }
    return hr == S_FALSE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const testsupport::CFuzzOutputFolder outDir("asf_mux_fuzz_out");
    const std::string path = outDir.path + "/out.asf";
    std::error_code ec;
    std::filesystem::remove(path, ec);

    CBytes in(data, size);
    const AsfFileDesc desc = Describe(in);
    std::map<uint16_t, CTrace> written;
    std::map<uint16_t, bool> isVideo;
    bool readable = true;
    for (const AsfStreamDesc& s : desc.streams) {
        isVideo[s.number] = s.streamType == asf::kVideoMedia;
        CWMStreamData format;
        readable = readable && asf::MediaTypeFromAsf(s.streamType, s.typeSpecific.data(), s.typeSpecific.size(), format);
    }

    CAsfMuxer mux;
    int result = mux.Begin(std::wstring(path.begin(), path.end()), desc);
    uint64_t time = 0;
    std::vector<uint8_t> bytes;
    // At most 256 samples and 1 MiB: enough for many packets, few enough for quick runs.
    size_t total = 0;
    for (int samples = 0; result == 0 && !in.Empty() && samples < 256 && total < (1u << 20); ++samples) {
        const uint8_t which = in.U8();
        const uint16_t stream = which & 0x80 ? which & 0x7F : desc.streams[which % desc.streams.size()].number;
        const uint8_t flags = in.U8();
        time += in.U16() * 10000ull + (flags & 2 ? 0x80000000ull * 10000 : 0);
        bytes.assign(1 + in.U16() % 16384, 0);
        const uint8_t fill = in.U8();
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(fill + i * (fill | 1));
        }
        total += bytes.size();
        const bool key = flags & 1;
        result = mux.WriteSample(stream, time, 400000, key, bytes.data(), bytes.size());
        if (result == 0) {
            written[stream].Add(bytes.data(), bytes.size(), key);
        }
    }
    if (result == 0 && mux.IsOpen()) {
        result = mux.End();
    } else {
        mux.Abort();
    }

    if (result != 0) {
        // Whatever failed, the name holds no file that could pass for a whole one.
        if (std::filesystem::exists(path, ec)) {
            std::abort();
        }
        return 0;
    }
    std::map<uint16_t, CTrace> read;
    if (!readable) {
        std::filesystem::remove(path, ec);
        return 0;
    }
    if (!ReadBack(path, read)) {
        std::abort();
    }
    for (const auto& [stream, trace] : written) {
        const CTrace& back = read[stream];
        if (!(back == trace) || (isVideo[stream] && back.keys != trace.keys)) {
            std::abort();
        }
    }
    for (const auto& [stream, trace] : read) {
        if (written.count(stream) == 0) {
            std::abort();
        }
    }
    std::filesystem::remove(path, ec);
    return 0;
}
