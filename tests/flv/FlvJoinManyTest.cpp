// A join of more files than the process may have open at once, through the public interface
// as the program uses it: every input stays opened and lent to the joined file until it is
// saved, and every packet of every input is in the output, in its place.
#include "tests/support/MarkedParts.h"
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

} // namespace

TEST(FlvJoinMany, ElevenHundredInputsUnderAnOpenFileLimitOf256)
{
    const auto dir = testsupport::TempDir("flv_join_many");
    // One second of a file ffmpeg wrote, then copies of it, each with its own number in the
    // payload of one video frame.
    const auto piece = dir / "piece.flv";
    {
        CFlvFile source;
        ASSERT_EQ(source.Open(Fixture("flv/flv1_mp3.flv").wstring()), 0);
        ASSERT_EQ(source.Extract(0, 1000), 0);
        ASSERT_EQ(source.SaveAs(piece.wstring()), 0);
    }
    constexpr size_t kInputs = 1100;
    const testsupport::CMarkSpot spot = testsupport::FindMarkSpot(piece, 'v');
    ASSERT_GE(spot.stream, 0);
    const std::vector<std::filesystem::path> inputs = testsupport::WriteMarkedParts(spot, dir, kInputs);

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
    EXPECT_EQ(testsupport::JoinedPartsDifference(spot, kInputs, out), "");
}
