#include "WmvTestKit.h"

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "tests/support/MediaProbe.h"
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
    SetDiagnosticSink([](const char*) {});
    CDecCompWMV reader;
    if (reader.Open(testsupport::Fixture("wmv/wmv2_wmav2.wmv").wstring(), 0, 0) != 0) {
        return false;
    }
    CWMVCopy& engine = reader.Engine();
    std::map<WORD, bool> isAudio;
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    for (DWORD i = 0; i < engine.m_streamCount; ++i) {
        isAudio[engine.m_streamNumbers[i]] = engine.m_streamTypes[i] == WMMEDIATYPE_Audio;
        ComPtr<IWMStreamConfig> config;
        if (FAILED(profile->GetStream(i, config.Put())) || FAILED(config->SetBufferWindow(1000)) ||
            FAILED(profile->ReconfigStream(config.Get()))) {
            return false;
        }
    }
    CEncCompWMV writer;
    if (writer.Open(out.wstring(), profile.Get()) != 0 || reader.CopyHeader(writer.GetHeader()) != 0 ||
        writer.BeginWriting() != 0) {
        return false;
    }
    std::vector<CHeld> held;
    engine.m_sampleCallback = &Hold;
    engine.m_callbackUserData = &held;
    if (reader.Run() != 0 || held.empty()) {
        return false;
    }
    // The order of sending: a sound sample at t goes where the video of t - 0.5 s goes.
    struct CPlanned {
        int64_t sendAt;
        size_t order;
        const CHeld* sample;
        QWORD time;
    };
    std::vector<CPlanned> plan;
    const QWORD period = reader.GetDuration();
    for (int k = 0; k < repeats; ++k) {
        for (const CHeld& h : held) {
            const QWORD time = h.time + static_cast<QWORD>(k) * period;
            const int64_t ahead = isAudio[h.stream] ? static_cast<int64_t>(kAhead) : 0;
            plan.push_back({static_cast<int64_t>(time) - ahead, plan.size(), &h, time});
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
    writer.Finish();
    return std::filesystem::file_size(out) > 0;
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
                                     "packet=stream_index,pts,data_hash", "-of", "csv=p=0", file.string()});
    std::vector<CFilePacket> packets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto parts = SplitCsv(line);
        if (parts.size() < 3) {
            continue;
        }
        CFilePacket p;
        p.kind = kinds[std::stoi(parts[0])];
        p.pts = parts[1] == "N/A" ? -1 : std::stoll(parts[1]);
        p.md5 = parts[2].rfind("MD5:", 0) == 0 ? parts[2].substr(4) : parts[2];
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

} // namespace wmvtest
