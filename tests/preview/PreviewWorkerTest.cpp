#include "MediaProbe.h"
#include "preview/PreviewWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace clipwerk::preview;

namespace {

struct CCollected {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<CPictureResult> results;

    // Waits (bounded) until a final answer to request has arrived.
    bool WaitForExact(uint64_t request)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& r : results) {
                if (r.request == request && r.exact) {
                    return true;
                }
            }
            return false;
        });
    }
};

std::unique_ptr<CPreviewWorker> StartWorker(const char* fixture, CCollected& collected)
{
    std::unique_ptr<CPacketSource> source;
    EXPECT_EQ(OpenAviPackets(testsupport::Fixture(fixture).wstring(), source), 0);
    return std::make_unique<CPreviewWorker>(std::move(source), [&collected](CPictureResult&& r) {
        std::lock_guard lock(collected.mutex);
        collected.results.push_back(std::move(r));
        collected.arrived.notify_all();
    });
}

// The second key frame of the source and the frame five after it (no key frame).
std::pair<size_t, size_t> SecondKeyAndAfter(const CPreviewWorker& worker)
{
    const auto& packets = worker.Source().Packets();
    for (size_t i = 1; i + 5 < packets.size(); ++i) {
        if (packets[i].key) {
            EXPECT_FALSE(packets[i + 5].key);
            return {i, i + 5};
        }
    }
    ADD_FAILURE() << "no second key frame";
    return {0, 0};
}

} // namespace

TEST(PreviewWorker, DropsARequestOvertakenBeforeItsTurn)
{
    CCollected collected;
    auto worker = StartWorker("avi/mpeg4_mp3.avi", collected);
    const auto [key, after] = SecondKeyAndAfter(*worker);
    worker->Hold(true);
    const uint64_t first = worker->Request(PictureSlot::Cursor, 3);
    const uint64_t second = worker->Request(PictureSlot::Cursor, 20);
    const uint64_t last = worker->Request(PictureSlot::Cursor, after);
    const uint64_t start = worker->Request(PictureSlot::Start, key);
    worker->Hold(false);
    ASSERT_TRUE(collected.WaitForExact(last));
    ASSERT_TRUE(collected.WaitForExact(start));
    worker.reset();   // joins: nothing more can arrive

    EXPECT_EQ(collected.results.size(), 3u);   // start (a key frame), then last: key and exact
    for (const auto& r : collected.results) {
        EXPECT_NE(r.request, first);
        EXPECT_NE(r.request, second);
        EXPECT_EQ(r.code, 0);
        EXPECT_GT(r.picture.width, 0);
    }
}

TEST(PreviewWorker, AnswersAFrameBetweenKeyFramesWithItsKeyFrameFirst)
{
    CCollected collected;
    auto worker = StartWorker("avi/mpeg4_mp3.avi", collected);
    const auto [key, after] = SecondKeyAndAfter(*worker);
    const uint64_t request = worker->Request(PictureSlot::End, after);
    ASSERT_TRUE(collected.WaitForExact(request));
    worker.reset();
    ASSERT_EQ(collected.results.size(), 2u);
    EXPECT_FALSE(collected.results[0].exact);
    EXPECT_EQ(collected.results[0].frame, key);
    EXPECT_TRUE(collected.results[1].exact);
    EXPECT_EQ(collected.results[1].frame, after);
    EXPECT_EQ(collected.results[1].slot, PictureSlot::End);
    EXPECT_NE(collected.results[0].picture.rgb, collected.results[1].picture.rgb);
}
