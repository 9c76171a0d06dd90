// The MP4 writer on its own: a stopped run still leaves a whole, playable file.

#include "MediaProbe.h"
#include "Mp4Samples.h"
#include "mp4/DecMP4.h"
#include "mp4/EncMP4.h"
#include "mp4/Mp4Layouts.h"

#include <gtest/gtest.h>

using namespace clipwerk::mp4;
using testsupport::Fixture;

namespace {

class CStopAfter : public CMp4Progress {
public:
    explicit CStopAfter(int chunks) : m_left(chunks) {}
    bool Continue(double) override { return m_left-- > 0; }

private:
    int m_left;
};

std::wstring Wide(const std::filesystem::path& p)
{
    const std::string s = p.string();
    return {s.begin(), s.end()};
}

TEST(Mp4Writer, StoppedRunLeavesAWholeFileWithTheSamplesWrittenSoFar)
{
    for (int chunks : {1, 3, 6}) {
        CDecMP4 reader;
        ASSERT_EQ(reader.Open(Wide(Fixture("mp4/moov_end.mp4"))), 0);
        COutMovie movie;
        size_t failed = 0;
        std::string why;
        ASSERT_EQ(BuildLink({&reader.Movie()}, movie, failed, why), 0);
        const auto out = testsupport::TempDir("mp4_writer_stop") / "out.mp4";
        CStopAfter progress(chunks);
        const CWriteResult result = WriteMovie(movie, {&reader.File()}, Wide(out), progress);
        ASSERT_EQ(result.code, 0);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "") << chunks;
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "") << chunks;
        testsupport::Mp4TestMovie in;
        testsupport::Mp4TestMovie written;
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(Fixture("mp4/moov_end.mp4"), in));
        ASSERT_TRUE(testsupport::ReadMp4TestMovie(out, written)) << chunks;
        size_t total = 0;
        for (const auto& t : written.tracks) {
            const auto& full = in.tracks[t.handler == "vide" ? 0 : 1].md5;
            ASSERT_LE(t.md5.size(), full.size());
            EXPECT_EQ(t.md5, std::vector<std::string>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(t.md5.size())));
            total += t.md5.size();
        }
        EXPECT_GT(total, 0u) << chunks;
        EXPECT_LT(total, in.tracks[0].md5.size() + in.tracks[1].md5.size()) << chunks;
    }
}

} // namespace
