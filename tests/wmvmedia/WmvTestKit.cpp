#include "WmvTestKit.h"

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "tests/support/MediaProbe.h"
#include "wmf/AsfDemuxer.h"
#include "wmf/WmfGuids.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace wmvtest {

using namespace clipwerk::wmf;
using namespace clipwerk::wmv;

namespace {

constexpr QWORD kAhead = 5'000'000;   // half a second in 100-ns units

struct CHeld {
    WORD stream = 0;
    QWORD time = 0;
    QWORD duration = 0;
    DWORD flags = 0;
    ComPtr<INSSBuffer> sample;
};

HRESULT Hold(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample, void*, void* user)
{
    static_cast<std::vector<CHeld>*>(user)->push_back({stream, time, duration, flags, ComPtr<INSSBuffer>::Share(sample)});
    return S_OK;
}

std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, ',')) {
        parts.push_back(part);
    }
    return parts;
}

} // namespace

bool MakeSoundAheadFile(const std::filesystem::path& out, int repeats)
{
    CLayout layout;
    layout.repeats = repeats;
    layout.aheadMs = kAhead / 10'000;
    return MakeLayoutFile(out, layout);
}

bool MakeLayoutFile(const std::filesystem::path& out, const CLayout& layout)
{
    SetDiagnosticSink([](const char*) {});
    CDecCompWMV reader;
    if (reader.Open(testsupport::Fixture(layout.fixture).wstring(), 0, 0) != 0) {
        return false;
    }
    CWMVCopy& engine = reader.Engine();
    std::map<WORD, char> kindOf;
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    for (DWORD i = 0; i < engine.m_streamCount; ++i) {
        kindOf[engine.m_streamNumbers[i]] = engine.m_streamTypes[i] == WMMEDIATYPE_Audio ? 'a' : 'v';
        ComPtr<IWMStreamConfig> config;
        if (FAILED(profile->GetStream(i, config.Put())) || FAILED(config->SetBufferWindow(layout.windowMs)) ||
            FAILED(profile->ReconfigStream(config.Get()))) {
            return false;
        }
    }
    CEncCompWMV writer;
    if (writer.Open(out.wstring(), profile.Get()) != 0 || reader.CopyHeader(writer.GetHeader()) != 0) {
        return false;
    }
    for (const auto& [ms, command] : layout.scripts) {
        if (FAILED(writer.GetHeader()->AddScript(L"TEXT", command.c_str(), static_cast<QWORD>(ms) * 10'000))) {
            return false;
        }
    }
    if (writer.BeginWriting() != 0) {
        return false;
    }
    std::vector<CHeld> held;
    engine.m_sampleCallback = &Hold;
    engine.m_callbackUserData = &held;
    if (reader.Run() != 0 || held.empty()) {
        return false;
    }
    // The order of sending: a sample of the leading kind at t goes where the other's of
    // t - ahead goes.
    struct CPlanned {
        int64_t sendAt;
        size_t order;
        const CHeld* sample;
        QWORD time;
    };
    std::vector<CPlanned> plan;
    QWORD period = 0;
    for (const CHeld& h : held) {
        period = std::max(period, h.time + h.duration);
    }
    const auto ahead = static_cast<int64_t>(layout.aheadMs) * 10'000;
    const auto shift = static_cast<QWORD>(layout.shiftMs) * 10'000;
    for (int k = 0; k < layout.repeats; ++k) {
        for (const CHeld& h : held) {
            const char kind = kindOf[h.stream];
            const QWORD time = h.time + static_cast<QWORD>(k) * period;
            const int64_t lead = kind == layout.aheadKind ? ahead : 0;
            plan.push_back({static_cast<int64_t>(time) - lead, plan.size(), &h, time + (kind == layout.shiftKind ? shift : 0)});
        }
    }
    std::sort(plan.begin(), plan.end(),
              [](const CPlanned& a, const CPlanned& b) { return a.sendAt != b.sendAt ? a.sendAt < b.sendAt : a.order < b.order; });
    for (const CPlanned& p : plan) {
        if (writer.WriteStreamSample(p.sample->stream, p.time, p.sample->duration, p.sample->flags,
                                     p.sample->sample.Get()) != S_OK) {
            return false;
        }
    }
    return writer.Finish() && std::filesystem::file_size(out) > 0;
}

bool SetFilePropertiesField(const std::filesystem::path& file, size_t offset, uint64_t value)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    static const char kFileProperties[] = "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65";
    const size_t at = bytes.find(std::string(kFileProperties, 16));
    if (at == std::string::npos || at + offset + 8 > bytes.size()) {
        return false;
    }
    char field[8];
    for (int i = 0; i < 8; ++i) {
        field[i] = static_cast<char>(value >> (8 * i));   // little-endian, as the file stores it
    }
    io.seekp(static_cast<std::streamoff>(at + offset));
    io.write(field, 8);
    return static_cast<bool>(io);
}

std::vector<std::pair<long long, std::wstring>> ScriptsOf(const std::filesystem::path& file)
{
    std::vector<std::pair<long long, std::wstring>> scripts;
    auto source = std::make_unique<asf::CAsfFileSource>();
    asf::CAsfDemuxer demuxer;
    if (source->Open(file.wstring()) != 0 || FAILED(demuxer.Open(std::move(source)))) {
        return scripts;
    }
    for (const CWMScript& s : demuxer.Header().info.scripts) {
        scripts.emplace_back(static_cast<long long>(s.time / 10'000), s.command);
    }
    return scripts;
}

std::string BytesWithoutIdAndDate(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file properties object: GUID, size, file ID (16 bytes), file size, creation date.
    static const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(kFileProperties), 16));
    if (at == std::string::npos || at + 56 > bytes.size()) {
        return bytes;
    }
    const std::string id = bytes.substr(at + 24, 16);
    for (size_t pos = bytes.find(id); pos != std::string::npos; pos = bytes.find(id, pos + 16)) {
        bytes.replace(pos, 16, 16, '\0');
    }
    bytes.replace(at + 48, 8, 8, '\0');
    return bytes;
}

std::vector<CFilePacket> FilePackets(const std::filesystem::path& file)
{
    std::map<int, char> kinds;
    const auto streams = testsupport::Run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type", "-of", "csv=p=0", file.string()});
    std::istringstream streamLines(streams.out);
    for (std::string line; std::getline(streamLines, line);) {
        const auto parts = SplitCsv(line);
        if (parts.size() >= 2) {
            kinds[std::stoi(parts[0])] = parts[1].rfind("video", 0) == 0 ? 'v' : parts[1].rfind("audio", 0) == 0 ? 'a' : '?';
        }
    }
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_data_hash", "MD5", "-show_entries",
                                     "packet=stream_index,pts,flags,data_hash", "-of", "csv=p=0", file.string()});
    std::vector<CFilePacket> packets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto parts = SplitCsv(line);
        if (parts.size() < 4) {
            continue;
        }
        CFilePacket p;
        p.kind = kinds[std::stoi(parts[0])];
        p.pts = parts[1] == "N/A" ? -1 : std::stoll(parts[1]);
        p.key = parts[2].find('K') != std::string::npos;
        p.md5 = parts[3].rfind("MD5:", 0) == 0 ? parts[3].substr(4) : parts[3];
        packets.push_back(p);
    }
    return packets;
}

std::vector<std::string> HashesOf(const std::vector<CFilePacket>& packets, char kind)
{
    std::vector<std::string> hashes;
    for (const CFilePacket& p : packets) {
        if (p.kind == kind) {
            hashes.push_back(p.md5);
        }
    }
    return hashes;
}

std::vector<std::string> MuxerAccount(const std::filesystem::path& file, char kind)
{
    std::ifstream account(file.string() + ".buffers");
    std::vector<std::string> hashes;
    std::string name;
    long long bytes = 0;
    std::string md5;
    while (account >> name >> bytes >> md5) {
        if ((name == "video" ? 'v' : 'a') == kind) {
            hashes.push_back(md5);
        }
    }
    return hashes;
}

CExpectedCut ExpectedCut(const std::vector<CFilePacket>& packets, long long fromMs, long long toMs)
{
    const bool hasVideo = std::any_of(packets.begin(), packets.end(), [](const CFilePacket& p) { return p.kind == 'v'; });
    CExpectedCut cut;
    cut.startMs = -1;
    for (const CFilePacket& p : packets) {
        const bool anchor = hasVideo ? p.kind == 'v' && p.key : p.kind == 'a';
        if (anchor && p.pts <= fromMs) {
            cut.startMs = std::max(cut.startMs, p.pts);
        }
    }
    if (cut.startMs < 0) {
        cut.startMs = fromMs;
    }
    if (toMs >= 0) {
        toMs = std::max(toMs, fromMs + 1);   // a range of no length: the instant of its start
    }
    bool videoStarted = false;
    for (const CFilePacket& p : packets) {
        if (p.pts < cut.startMs || (toMs >= 0 && p.pts >= toMs)) {
            continue;
        }
        if (p.kind == 'v') {
            videoStarted = videoStarted || p.key;
            if (videoStarted) {
                cut.video.push_back(p.md5);
            }
        } else if (p.kind == 'a') {
            cut.audio.push_back(p.md5);
        }
    }
    return cut;
}

} // namespace wmvtest
