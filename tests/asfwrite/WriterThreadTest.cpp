#include "FixtureSamples.h"
#include "tests/support/MediaProbe.h"
#include "WriterFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace clipwerk::wmf;
namespace fs = std::filesystem;

// Two threads feed one writer, each with one stream, each waiting while it is ahead of the
// other in time, the way the union of two sources paces its two readers.
TEST(WriterThreads, TwoFeedingThreadsMakeOneCompleteFile)
{
    const asftest::Source src = asftest::LoadSource("wmv/wmv2_wmav2.wmv");
    ASSERT_EQ(src.file.streams.size(), 2u);
    const fs::path out = testsupport::TempDir("writer_threads") / "out.wmv";
    asftest::WriterSession w(src, out);
    ASSERT_EQ(w.Open(), S_OK);
    ASSERT_EQ(w.writer->BeginWriting(), S_OK);

    std::atomic<int64_t> latest[2] = {0, 0}; // time of each side's latest sample; -1 when done
    std::atomic<int> failures{0};
    auto feed = [&](int side) {
        const uint16_t stream = src.file.streams[static_cast<size_t>(side)].number;
        for (const auto& it : src.items) {
            if (it.stream != stream) {
                continue;
            }
            const auto t = static_cast<int64_t>(it.time);
            latest[side] = t;
            while (true) {
                const int64_t other = latest[1 - side];
                if (other < 0 || other >= t) {
                    break;
                }
                std::this_thread::yield();
            }
            if (FAILED(w.Write(it))) {
                ++failures;
            }
        }
        latest[side] = -1;
    };
    std::thread a(feed, 0);
    std::thread b(feed, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(w.writer->EndWriting(), S_OK);

    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    const fs::path in = testsupport::Fixture("wmv/wmv2_wmav2.wmv");
    for (char type : {'v', 'a'}) {
        EXPECT_EQ(testsupport::PacketHashesOfType(out, type), testsupport::PacketHashesOfType(in, type)) << type;
    }
    const asftest::File f = asftest::Read(out);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.samples.size(), src.items.size());
}
