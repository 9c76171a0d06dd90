// Joins of a thousand and more inputs under a soft open-file limit of 256 (the limit is set
// here, in the test's own process, not left to the programs' raising of it): every input's
// packets arrive, in order, and the join never needs a descriptor per input. Each input is
// a copy of one fixture with its own number written into the payload of one packet, so the
// output shows for every part that it came from the right input, once and in its place.
#include "ops/AviLink.h"
#include "FakeHost.h"
#include "tests/support/MarkedParts.h"
#include "tests/support/MediaProbe.h"
#include "ops/WmvLink.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>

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
    const fs::path dir = testsupport::TempDir(std::string("join_scale_") + c.name);
    const testsupport::CMarkSpot spot = testsupport::FindMarkSpot(testsupport::Fixture(c.fixture), c.markedType);
    ASSERT_GE(spot.stream, 0) << "no place for the part numbers in " << c.fixture;
    std::vector<std::wstring> inputs;
    for (const fs::path& part : testsupport::WriteMarkedParts(spot, dir, c.inputs)) {
        inputs.push_back(part.wstring());
    }
    const fs::path output = dir / ("joined" + spot.fixture.extension().string());
    {
        COpenFileLimit limit(kSoftLimit);
        ASSERT_TRUE(limit.Ok());
        ASSERT_GT(c.inputs, kSoftLimit);
        CFakeHost host;
        ASSERT_EQ(c.run(host, inputs, output.wstring()), 0);
        EXPECT_TRUE(host.errors.empty());
    }
    EXPECT_EQ(testsupport::JoinedPartsDifference(spot, c.inputs, output, c.trimmedStream), "");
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
