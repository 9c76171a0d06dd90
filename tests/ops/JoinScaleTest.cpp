// Joins of a thousand and more inputs under a soft open-file limit of 256 (the limit is set
// here, in the test's own process, not left to the programs' raising of it): every input's
// packets arrive, in order, and the join never needs a descriptor per input. Each input is
// a copy of one fixture with its own number written into the payload of one packet, so the
// output shows for every part that it came from the right input, once and in its place.
#include "ops/AviLink.h"
#include "FakeHost.h"
#include "tests/support/Md5.h"
#include "tests/support/MediaProbe.h"
#include "ops/WmvLink.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;
using namespace clipwerk;

namespace {

constexpr rlim_t kSoftLimit = 256;

// The soft limit lowered for one test and given back after it.
class COpenFileLimit {
public:
    explicit COpenFileLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        m_ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~COpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool Ok() const { return m_ok; }

private:
    struct rlimit m_saved {};
    bool m_ok = false;
};

std::vector<uint8_t> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Four bytes that tell part i apart from every other part: all below 0x80, so they can form
// neither an MP3 frame sync nor an MPEG start code inside the payload they are written to.
std::array<uint8_t, 4> PartMark(size_t part)
{
    return {0x50, static_cast<uint8_t>((part >> 7) & 0x7F), static_cast<uint8_t>(part & 0x7F), 0x51};
}

// Where the fixture's inputs carry their number: inside the largest packet of one stream,
// found in the file by sixteen bytes of that packet that occur nowhere else in it (in ASF a
// packet may be split over data packets, so some windows are not found whole).
struct CMarkSpot {
    int stream = -1;
    size_t packet = 0;             // index among the stream's packets
    size_t offsetInPacket = 0;
    size_t fileOffset = 0;
    std::vector<uint8_t> payload;  // the packet as the fixture holds it
};

CMarkSpot FindMarkSpot(const fs::path& fixture, const std::vector<uint8_t>& file, char type)
{
    CMarkSpot spot;
    const std::string index = testsupport::ProbeValue(fixture, "stream=index", std::string(1, type) + ":0");
    if (index.empty()) {
        return spot;
    }
    const int stream = std::stoi(index);
    const testsupport::CommandResult data = testsupport::Run(
        {"ffmpeg", "-v", "error", "-i", fixture.string(), "-map", "0:" + index, "-c", "copy", "-f", "data", "-"});
    std::vector<testsupport::Packet> packets;
    for (const testsupport::Packet& p : testsupport::Packets(fixture)) {
        if (p.stream == stream) {
            packets.push_back(p);
        }
    }
    size_t largest = 0;
    size_t start = 0;
    size_t largestStart = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].size > packets[largest].size) {
            largest = k;
            largestStart = start;
        }
        start += static_cast<size_t>(packets[k].size);
    }
    if (packets.empty() || start != data.out.size() || packets[largest].size < 64) {
        return spot;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.out.data()) + largestStart;
    const size_t size = static_cast<size_t>(packets[largest].size);
    for (size_t at = size / 2; at + 16 <= size; at += 16) {
        const void* hit = memmem(file.data(), file.size(), bytes + at, 16);
        if (hit == nullptr) {
            continue;
        }
        const size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(hit) - file.data());
        if (memmem(file.data() + offset + 1, file.size() - offset - 1, bytes + at, 16) != nullptr) {
            continue;
        }
        spot.stream = stream;
        spot.packet = largest;
        spot.offsetInPacket = at + 6;
        spot.fileOffset = offset + 6;
        spot.payload.assign(bytes, bytes + size);
        break;
    }
    return spot;
}

// count copies of the fixture, each with its part number at the spot.
std::vector<std::wstring> MarkedInputs(const std::vector<uint8_t>& fixture, const CMarkSpot& spot,
                                       const fs::path& dir, const std::string& extension, size_t count)
{
    std::vector<std::wstring> inputs;
    std::vector<uint8_t> bytes = fixture;
    for (size_t i = 0; i < count; ++i) {
        const std::array<uint8_t, 4> mark = PartMark(i);
        std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(spot.fileOffset));
        char name[32];
        std::snprintf(name, sizeof name, "part%04zu", i);
        const fs::path path = dir / (name + extension);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        inputs.push_back(path.wstring());
    }
    return inputs;
}

std::map<int, std::vector<std::string>> HashesByStream(const fs::path& file)
{
    std::map<int, std::vector<std::string>> byStream;
    for (const testsupport::Packet& p : testsupport::Packets(file)) {
        byStream[p.stream].push_back(p.md5);
    }
    return byStream;
}

struct JoinCase {
    const char* name;
    const char* fixture;
    char markedType;   // 'v' or 'a': the stream whose packets carry the part numbers
    size_t inputs;
    int (*run)(COpeHost& host, const std::vector<std::wstring>& inputs, const std::wstring& output);
    // An AVI join ends each part's sound with its picture: the sound frame that runs past
    // it goes (at most one a part). -1: every packet of every stream arrives.
    int trimmedStream = -1;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinScaleTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinScaleTest, JoinsEveryInputInItsPlaceUnderALowOpenFileLimit)
{
    const JoinCase& c = GetParam();
    const fs::path fixture = testsupport::Fixture(c.fixture);
    const fs::path dir = testsupport::TempDir(std::string("join_scale_") + c.name);
    const std::vector<uint8_t> fixtureBytes = ReadAll(fixture);
    const CMarkSpot spot = FindMarkSpot(fixture, fixtureBytes, c.markedType);
    ASSERT_GE(spot.stream, 0) << "no place for the part numbers in " << c.fixture;
    const std::vector<std::wstring> inputs =
        MarkedInputs(fixtureBytes, spot, dir, fixture.extension().string(), c.inputs);
    const fs::path output = dir / ("joined" + fixture.extension().string());
    {
        COpenFileLimit limit(kSoftLimit);
        ASSERT_TRUE(limit.Ok());
        ASSERT_GT(c.inputs, kSoftLimit);
        CFakeHost host;
        ASSERT_EQ(c.run(host, inputs, output.wstring()), 0);
        EXPECT_TRUE(host.errors.empty());
    }
    const auto in = HashesByStream(fixture);
    const auto out = HashesByStream(output);
    ASSERT_FALSE(in.empty());
    ASSERT_EQ(out.size(), in.size());
    for (const auto& [stream, hashes] : in) {
        // What the join must hold: each part's packets, the marked one with that part's number.
        std::vector<std::string> expected;
        std::vector<uint8_t> marked = spot.payload;
        for (size_t part = 0; part < c.inputs; ++part) {
            expected.insert(expected.end(), hashes.begin(), hashes.end());
            if (stream == spot.stream) {
                const std::array<uint8_t, 4> mark = PartMark(part);
                std::copy(mark.begin(), mark.end(), marked.begin() + static_cast<std::ptrdiff_t>(spot.offsetInPacket));
                expected[part * hashes.size() + spot.packet] = testsupport::Md5Hex(marked);
            }
        }
        const std::vector<std::string>& joined = out.at(stream);
        // An AVI join ends each part's sound with its picture: a part may lose the sound
        // frame that runs past its last picture, so each part holds all its packets or all
        // but the last, in order.
        size_t perPart = hashes.size();
        if (stream == c.trimmedStream) {
            std::vector<std::string> kept;
            size_t k = 0;
            for (size_t part = 0; part < c.inputs; ++part) {
                const auto from = expected.begin() + static_cast<std::ptrdiff_t>(part * hashes.size());
                const size_t whole = k + hashes.size() <= joined.size() &&
                                             joined[k + hashes.size() - 1] == hashes.back()
                                         ? hashes.size()
                                         : hashes.size() - 1;
                kept.insert(kept.end(), from, from + static_cast<std::ptrdiff_t>(whole));
                k += whole;
            }
            expected = std::move(kept);
        }
        ASSERT_EQ(joined.size(), expected.size()) << "stream " << stream;
        for (size_t k = 0; k < joined.size(); ++k) {
            ASSERT_EQ(joined[k], expected[k]) << "stream " << stream << ", packet " << k % perPart
                                              << " of part " << k / perPart;
        }
    }
}

int RunAvi(COpeHost& host, const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    return ops::CAviLinkerOpe(host).Run(inputs, output);
}

int RunWav(COpeHost& host, const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    return ops::CWavLinkerOpe(host).Run(inputs, output);
}

int RunWmv(COpeHost& host, const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    return ops::CWmvLinkerOpe(host).Run(inputs, output);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JoinScaleTest,
    ::testing::Values(JoinCase{"Avi", "avi/mpeg4_mp3.avi", 'v', 1100, RunAvi, 1},
                      // MP3 in WAV: packets are the MP3 frames, so they count per input
                      JoinCase{"Wav", "wav/mp3.wav", 'a', 1100, RunWav},
                      JoinCase{"Wmv", "wmv/wmv2_wmav2.wmv", 'v', 1100, RunWmv},
                      JoinCase{"Wma", "wmv/wmav2_only.wma", 'a', 1100, RunWmv}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
