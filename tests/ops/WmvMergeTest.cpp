#include "ops/WmvMerge.h"
#include "wmf/WmfBuffer.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace clipwerk;
using namespace clipwerk::wmf;

namespace {

constexpr int kVideo = 0;
constexpr int kSound = 1;

ComPtr<INSSBuffer> Buffer(DWORD size)
{
    return ComPtr<INSSBuffer>::Attach(CWMSampleBuffer::CreateFrom(std::vector<uint8_t>(size, 0x5A)));
}

std::string Name(int source, int64_t time)
{
    std::string name(1, source == kVideo ? 'v' : 'a');
    return name += std::to_string(time);
}

// Keeps the writes in the order they came; a write of the sample named holdAt waits at the
// gate (once entered, until released), so a test can hold the writer inside a write while
// other threads go on. Checks that no two writes overlap.
class CRecordingWriter {
public:
    std::string holdAt;
    std::string failAt;

    ops::CWmvMerge::Writer Writer()
    {
        return [this](int source, int64_t time, QWORD, DWORD, INSSBuffer* sample) -> HRESULT {
            if (m_inside.fetch_add(1) != 0) {
                m_overlapped = true;
            }
            DWORD length = 0;
            sample->GetLength(&length);
            const std::string name = Name(source, time);
            {
                std::unique_lock lock(m_mutex);
                m_written.push_back(name);
                if (name == holdAt) {
                    m_entered = true;
                    m_changed.notify_all();
                    m_changed.wait(lock, [this] { return m_released; });
                }
            }
            m_inside.fetch_sub(1);
            return name == failAt ? E_FAIL : S_OK;
        };
    }
    void AwaitHeld()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<std::string> Written()
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    bool Overlapped() const { return m_overlapped; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_written;
    bool m_entered = false;
    bool m_released = false;
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_overlapped{false};
};

// Until the thread of source waits in Offer for room: a schedule, not a timing.
void AwaitWaiting(const ops::CWmvMerge& merge, int source)
{
    while (!merge.IsWaiting(source)) {
        std::this_thread::yield();
    }
}

} // namespace

TEST(WmvMerge, TwoSourcesOfferingAtOnceOnTinyQueuesAreWrittenInTimeOrderEveryRun)
{
    // Video every 40 ms, sound every 20 ms: every video time is a sound time as well. Queues
    // of one or two samples, or of a few bytes, make the source that runs ahead wait for
    // room at nearly every sample.
    struct QueueCase {
        size_t samples;
        size_t bytes;
    };
    const QueueCase cases[] = {{1, 1u << 20}, {2, 1u << 20}, {64, 100}};
    std::vector<int64_t> video;
    std::vector<int64_t> sound;
    for (int64_t t = 0; t < 24'000; t += 40) {
        video.push_back(t);
    }
    for (int64_t t = 0; t < 24'000; t += 20) {
        sound.push_back(t);
    }
    std::vector<std::string> expected;
    for (size_t v = 0, a = 0; v < video.size() || a < sound.size();) {
        // The video first at equal times.
        if (a == sound.size() || (v < video.size() && video[v] <= sound[a])) {
            expected.push_back(Name(kVideo, video[v++]));
        } else {
            expected.push_back(Name(kSound, sound[a++]));
        }
    }
    const ComPtr<INSSBuffer> picture = Buffer(60);
    const ComPtr<INSSBuffer> sample = Buffer(30);
    for (const QueueCase& c : cases) {
        SCOPED_TRACE("queue of " + std::to_string(c.samples) + " samples, " + std::to_string(c.bytes) + " bytes");
        for (int run = 0; run < 40; ++run) {
            CRecordingWriter writer;
            ops::CWmvMerge merge(c.samples, c.bytes);
            merge.Begin(writer.Writer());
            std::latch start(2);
            auto deliver = [&](int source, const std::vector<int64_t>& times, INSSBuffer* buffer) {
                start.arrive_and_wait();
                for (int64_t t : times) {
                    if (!merge.Offer(source, t, 0, 0, buffer)) {
                        ADD_FAILURE() << "not taken: " << Name(source, t);
                        break;
                    }
                }
                merge.Finish(source);
            };
            std::thread videoThread(deliver, kVideo, std::cref(video), picture.Get());
            std::thread soundThread(deliver, kSound, std::cref(sound), sample.Get());
            videoThread.join();
            soundThread.join();
            ASSERT_EQ(merge.End(), S_OK);
            ASSERT_FALSE(writer.Overlapped());
            ASSERT_EQ(writer.Written(), expected) << "run " << run;
        }
    }
}

TEST(WmvMerge, ASourceWaitingForRoomGoesOnWhenTheOtherSourceCatchesUp)
{
    CRecordingWriter writer;
    ops::CWmvMerge merge(2, 1u << 20);
    merge.Begin(writer.Writer());
    const ComPtr<INSSBuffer> buffer = Buffer(10);
    // The video is ahead: nothing of it can go before the first sound sample is known.
    ASSERT_TRUE(merge.Offer(kVideo, 10, 0, 0, buffer.Get()));
    ASSERT_TRUE(merge.Offer(kVideo, 20, 0, 0, buffer.Get()));
    bool taken = false;
    std::thread video([&] { taken = merge.Offer(kVideo, 30, 0, 0, buffer.Get()); });
    AwaitWaiting(merge, kVideo);
    EXPECT_TRUE(writer.Written().empty());
    ASSERT_TRUE(merge.Offer(kSound, 5, 0, 0, buffer.Get()));    // before the video: at once
    ASSERT_TRUE(merge.Offer(kSound, 25, 0, 0, buffer.Get()));   // lets 10 and 20 go
    video.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(writer.Written(), (std::vector<std::string>{"a5", "v10", "v20", "a25"}));
    merge.Finish(kSound);
    EXPECT_EQ(writer.Written(), (std::vector<std::string>{"a5", "v10", "v20", "a25", "v30"}));
    merge.Finish(kVideo);
    EXPECT_EQ(merge.End(), S_OK);
}

TEST(WmvMerge, TheWriterWritesWhatBecameReadyDuringItsWriteBeforeItLetsGo)
{
    CRecordingWriter writer;
    writer.holdAt = "a15";
    ops::CWmvMerge merge(8, 1u << 20);
    merge.Begin(writer.Writer());
    const ComPtr<INSSBuffer> buffer = Buffer(10);
    ASSERT_TRUE(merge.Offer(kSound, 15, 0, 0, buffer.Get()));   // waits for the first video sample
    // The video sample lets the sound at 15 go: the video's thread becomes the writer and
    // is held inside that write.
    std::thread video([&] { EXPECT_TRUE(merge.Offer(kVideo, 20, 0, 0, buffer.Get())); });
    writer.AwaitHeld();
    // Meanwhile the sound goes on; 18 comes before the queued video sample, 30 after it.
    ASSERT_TRUE(merge.Offer(kSound, 18, 0, 0, buffer.Get()));
    ASSERT_TRUE(merge.Offer(kSound, 30, 0, 0, buffer.Get()));
    EXPECT_EQ(writer.Written(), std::vector<std::string>{"a15"});
    writer.Release();
    video.join();
    // Written by the held thread before its Offer returned, with no further call.
    EXPECT_EQ(writer.Written(), (std::vector<std::string>{"a15", "a18", "v20"}));
    merge.Finish(kVideo);
    merge.Finish(kSound);
    EXPECT_EQ(merge.End(), S_OK);
    EXPECT_EQ(writer.Written(), (std::vector<std::string>{"a15", "a18", "v20", "a30"}));
}

TEST(WmvMerge, AStopOrAFailedWriteLetsGoASourceWaitingForRoom)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "failed write");
        CRecordingWriter writer;
        writer.failAt = "a5";
        ops::CWmvMerge merge(2, 1u << 20);
        merge.Begin(writer.Writer());
        const ComPtr<INSSBuffer> buffer = Buffer(10);
        ASSERT_TRUE(merge.Offer(kVideo, 10, 0, 0, buffer.Get()));
        ASSERT_TRUE(merge.Offer(kVideo, 20, 0, 0, buffer.Get()));
        bool taken = true;
        std::thread video([&] { taken = merge.Offer(kVideo, 30, 0, 0, buffer.Get()); });
        AwaitWaiting(merge, kVideo);
        if (stop) {
            merge.Stop();
        } else {
            // Comes first, so it is written at once, and fails: the video's queue stays full.
            EXPECT_TRUE(merge.Offer(kSound, 5, 0, 0, buffer.Get()));
        }
        video.join();
        EXPECT_FALSE(taken);
        // Nothing more is taken or written, also of what was queued.
        EXPECT_FALSE(merge.Offer(kSound, 40, 0, 0, buffer.Get()));
        merge.Finish(kSound);
        merge.Finish(kVideo);
        EXPECT_EQ(merge.End(), stop ? S_OK : E_FAIL);
        EXPECT_EQ(writer.Written(), stop ? std::vector<std::string>{} : std::vector<std::string>{"a5"});
    }
}
