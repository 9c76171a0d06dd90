#include "LocaleGuard.h"
#include "core/Progress.h"
#include "core/TimeMmanager.h"

#include <gtest/gtest.h>

namespace clipwerk {
namespace {

TEST(FormatHms, SplitsTruncatedSecondsIntoHoursMinutesSeconds)
{
    const struct {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {0.0, L"00:00:00"},
        {0.999, L"00:00:00"},
        {65.9, L"00:01:05"},
        {3 * 3600 + 2 * 60 + 1, L"03:02:01"},
        {100.0 * 3600, L"100:00:00"},
        {4294967295.0, L"1193046:28:15"},   // the largest unsigned 32-bit second count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHms(c.seconds), c.text) << c.seconds;
    }
}

TEST(FormatTimeOfFile, ShowsUnpaddedHoursAndTwoDigitMinutesAndSeconds)
{
    const struct {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {0.0, L"0:00:00"}, {754.9, L"0:12:34"}, {36000.0 + 61, L"10:01:01"}, {-3.0, L"0:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeOfFile(c.seconds), c.text) << c.seconds;
    }
}

TEST(ProgressPosition, RoundsHalfUpAndStopsAt99)
{
    const struct {
        double percent;
        int position;
    } cases[] = {
        {0.0, 0}, {0.49, 0}, {0.5, 1}, {41.6, 42}, {98.4, 98}, {98.5, 99}, {98.6, 99}, {100.0, 99}, {250.0, 99},
        {-3.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressPosition(c.percent), c.position) << c.percent;
    }
}

TEST(RemainingSeconds, ScalesElapsedByWhatIsLeft)
{
    EXPECT_EQ(RemainingSeconds(65.0, 0.0), 0u);
    EXPECT_EQ(RemainingSeconds(30.0, 25.0), 90u);
    EXPECT_EQ(RemainingSeconds(10.0, 30.0), 23u);   // 23.33 truncated
    EXPECT_EQ(RemainingSeconds(10.0, 100.0), 0u);
    EXPECT_EQ(RemainingSeconds(10.0, 120.0), 0u);   // past the end: nothing left, not negative
}

TEST(FormatProgress, BuildsTheStatusLineInBothLanguages)
{
    {
        CLocaleGuard guard(kEnglish);
        CProgressLine line = FormatProgress(42.0, 65900);
        EXPECT_EQ(line.position, 42);
        // 65.9 s elapsed, 65.9 × 58 / 42 = 91.0 s remaining
        EXPECT_EQ(line.text, L"42 % (00:01:05/00:01:31)");
        line = FormatProgress(0.0, 1500);
        EXPECT_EQ(line.text, L"0 % (00:00:01/00:00:00)");
        line = FormatProgress(100.0, 360000000);
        EXPECT_EQ(line.position, 99);
        EXPECT_EQ(line.text, L"99 % (100:00:00/00:00:00)");
        line = FormatProgress(98.6, 98600);
        EXPECT_EQ(line.text, L"99 % (00:01:38/00:00:01)");
    }
    {
        CLocaleGuard guard(kJapanese);
        EXPECT_EQ(FormatProgress(50.0, 30000).text, L"50 % (00:00:30／00:00:30)");
    }
}

// A hand-driven millisecond clock.
uint32_t g_now = 0;
uint32_t FakeNow()
{
    return g_now;
}

TEST(TimeMmanager, IsDueOnlyAfterTheIntervalHasPassed)
{
    g_now = 1000;
    CTimeMmanager timer(&FakeNow);
    timer.SetInterval(kProgressIntervalMs);
    g_now = 1500;
    EXPECT_FALSE(timer.IsDue());   // exactly 500 ms is not yet more than the interval
    g_now = 1501;
    EXPECT_TRUE(timer.IsDue());
    timer.Restart();
    EXPECT_FALSE(timer.IsDue());
}

TEST(TimeMmanager, AccumulatesOnlyTheTimeBetweenRestartAndAccumulate)
{
    g_now = 0;
    CTimeMmanager timer(&FakeNow);
    EXPECT_EQ(timer.GetTotal(), 0u);
    g_now = 700;
    EXPECT_EQ(timer.Accumulate(), 700u);
    g_now = 5000;   // time spent pumping messages
    timer.Restart();
    g_now = 5600;
    EXPECT_EQ(timer.Accumulate(), 1300u);
    timer.ClearTotal();
    EXPECT_EQ(timer.GetTotal(), 0u);
}

TEST(TimeMmanager, ElapsedSurvivesTheTickWrap)
{
    g_now = 0xFFFFFF00u;
    CTimeMmanager timer(&FakeNow);
    g_now = 0x100u;
    EXPECT_EQ(timer.Elapsed(), 0x200u);
}

} // namespace
} // namespace clipwerk
