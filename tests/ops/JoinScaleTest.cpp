// Joins of a thousand and more inputs under a soft open-file limit of 256 (the limit is set
// here, in the test's own process, not left to the programs' raising of it): every input's
// packets arrive, in order, and the join never needs a descriptor per input.
#include "ops/AviLink.h"
#include "FakeHost.h"
#include "tests/support/MediaProbe.h"
#include "ops/WmvLink.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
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

// count names of one fixture (hard links where the file system allows them).
std::vector<std::wstring> ManyInputs(const fs::path& fixture, const fs::path& dir, size_t count)
{
    std::vector<std::wstring> inputs;
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "part%04zu", i);
        const fs::path link = dir / (name + fixture.extension().string());
        std::error_code ec;
        fs::create_hard_link(fixture, link, ec);
        if (ec) {
            fs::copy_file(fixture, link, fs::copy_options::overwrite_existing);
        }
        inputs.push_back(link.wstring());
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
    size_t inputs;
    int (*run)(COpeHost& host, const std::vector<std::wstring>& inputs, const std::wstring& output);
    // An AVI join ends each part's sound with its picture: the sound frame that runs past
    // it goes (at most one a part). -1: every packet of every stream arrives.
    int trimmedStream = -1;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinScaleTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinScaleTest, JoinsEveryInputUnderALowOpenFileLimit)
{
    const JoinCase& c = GetParam();
    const fs::path fixture = testsupport::Fixture(c.fixture);
    const fs::path dir = testsupport::TempDir(std::string("join_scale_") + c.name);
    const std::vector<std::wstring> inputs = ManyInputs(fixture, dir, c.inputs);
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
        const std::vector<std::string>& joined = out.at(stream);
        if (stream == c.trimmedStream) {
            ASSERT_LE(joined.size(), hashes.size() * c.inputs) << "stream " << stream;
            ASSERT_GE(joined.size(), (hashes.size() - 1) * c.inputs) << "stream " << stream;
        } else {
            ASSERT_EQ(joined.size(), hashes.size() * c.inputs) << "stream " << stream;
        }
        const std::vector<std::string> first(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(hashes.size()));
        const std::vector<std::string> last(joined.end() - static_cast<std::ptrdiff_t>(hashes.size()), joined.end());
        EXPECT_EQ(first, hashes) << "stream " << stream;
        EXPECT_EQ(last, hashes) << "stream " << stream;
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
    ::testing::Values(JoinCase{"Avi", "avi/mpeg4_mp3.avi", 1100, RunAvi, 1},
                      // MP3 in WAV: packets are the MP3 frames, so they count per input
                      JoinCase{"Wav", "wav/mp3.wav", 1100, RunWav},
                      JoinCase{"Wmv", "wmv/wmv2_wmav2.wmv", 1100, RunWmv},
                      JoinCase{"Wma", "wmv/wmav2_only.wma", 1100, RunWmv}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
