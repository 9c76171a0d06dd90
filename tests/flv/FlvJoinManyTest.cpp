// A join of more files than the process may have open at once, through the public interface
// as the program uses it: every input stays opened and lent to the joined file until it is
// saved.
#include "tests/support/MediaProbe.h"
#include "flv/include/Tagloom.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>

using testsupport::Fixture;

namespace {

class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

std::vector<std::string> Part(const std::vector<std::string>& all, size_t from, size_t count)
{
    return {all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(from + count)};
}

} // namespace

TEST(FlvJoinMany, ElevenHundredInputsUnderAnOpenFileLimitOf256)
{
    const auto dir = testsupport::TempDir("flv_join_many");
    // One second of a file ffmpeg wrote, then hard links of it.
    const auto piece = dir / "piece.flv";
    {
        CFlvFile source;
        ASSERT_EQ(source.Open(Fixture("flv/flv1_mp3.flv").wstring()), 0);
        ASSERT_EQ(source.Extract(0, 1000), 0);
        ASSERT_EQ(source.SaveAs(piece.wstring()), 0);
    }
    constexpr size_t kInputs = 1100;
    std::vector<std::filesystem::path> inputs;
    for (size_t i = 0; i < kInputs; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i) + ".flv"));
        std::filesystem::create_hard_link(piece, inputs.back());
    }

    const auto out = dir / "joined.flv";
    {
        const OpenFileLimit limit(256);
        ASSERT_TRUE(limit.ok());
        std::vector<std::unique_ptr<CFlvFile>> joined;
        CFlvFile main;
        ASSERT_EQ(main.Open(inputs[0].wstring()), 0);
        for (size_t i = 1; i < kInputs; ++i) {
            joined.push_back(std::make_unique<CFlvFile>());
            ASSERT_EQ(joined.back()->Open(inputs[i].wstring()), 0) << i;
            ASSERT_EQ(main.Add(joined.back().get(), true), 0) << i;
        }
        ASSERT_EQ(main.SaveAs(out.wstring()), 0);
    }

    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    const auto in = testsupport::Packets(piece);
    const auto all = testsupport::Packets(out);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(all.size(), in.size() * kInputs);
    for (char type : {'v', 'a'}) {
        const auto one = testsupport::PacketHashesOfType(piece, type);
        const auto whole = testsupport::PacketHashesOfType(out, type);
        ASSERT_EQ(whole.size(), one.size() * kInputs) << type;
        EXPECT_EQ(Part(whole, 0, one.size()), one) << type;
        EXPECT_EQ(Part(whole, whole.size() - one.size(), one.size()), one) << type;
    }
}
