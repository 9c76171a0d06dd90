/*
 * Checks how sections to cut are read from text, validated and inverted, and how an input is
 * divided into parts by time, by count and by size. The reading tests run tables of inputs through
 * the parsers and compare the values, or the opening words of the error. The split tests need no
 * media file: two small models answer plan requests through a CPlanFunction, giving the start,
 * end, bytes and frames of a cut between two times. The planner's parts are then checked against
 * figures worked out by hand, or against a plain walk over the model's key frames.
 */
#include "ops/Sections.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using namespace clipwerk::ops;

namespace {

TEST(SectionTime, ReadsSecondsAndClockTimes)
{
    // 0.0005 s is half a millisecond and must read as 1, so digits past the third are rounded, not
    // dropped. A lone number may exceed 59, as 90 does, but 60 minutes after an hours field is
    // refused. Hours may run to 100 and give 100 * 3,600,000 ms.
    const struct {
        const wchar_t* text;
        bool ok;
        int64_t ms;
    } cases[] = {
        {L"90", true, 90000},       {L"12.345", true, 12345},    {L"12.5", true, 12500},
        {L"0.0005", true, 1},       {L"1:02:03.040", true, 3723040}, {L"2:03", true, 123000},
        {L"100:00:00", true, 360000000}, {L"1:60:00", false, 0},  {L"1:2:3:4", false, 0},
        {L"", false, 0},            {L"12.", false, 0},          {L"-5", false, 0},
        {L"1:0a", false, 0},        {L"1.2.3", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a parser that returns true without setting the value fails the
        // comparison below.
        int64_t ms = -1;
        EXPECT_EQ(ParseSectionTime(c.text, ms), c.ok) << std::string(c.text, c.text + wcslen(c.text));
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << std::string(c.text, c.text + wcslen(c.text));
        }
    }
}

TEST(SectionList, ReadsPlainEdlAndCsvLines)
{
    // Eight lines yield five sections: the comment, the blank line and the line whose third column
    // is 3 give none. In lines separated by spaces or tabs the third column is a number, 0 for a
    // cut; in comma lines it is a name.
    const std::string text = "# from a detector\n"
                             "1.5 3\n"
                             "\n"
                             "0:00:04.000\t0:00:05.250\n"
                             "6 7 0\r\n"
                             "7.5 8 3\n"   // a commercial mark, no cut
                             "9,10,intro\n"
                             "11,12\n";
    std::vector<CSection> sections;
    CSectionError error;
    ASSERT_TRUE(ParseSectionList(text, sections, error)) << std::string(error.detail.begin(), error.detail.end());
    const std::vector<std::pair<int64_t, int64_t>> expected{{1500, 3000}, {4000, 5250}, {6000, 7000}, {9000, 10000}, {11000, 12000}};
    // A wrong count ends the test here, because the loop and the checks after it index into the
    // list.
    ASSERT_EQ(sections.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(sections[k].fromMs, expected[k].first);
        EXPECT_EQ(sections[k].toMs, expected[k].second);
    }
    EXPECT_EQ(sections[3].name, L"intro");
    EXPECT_EQ(sections[1].origin, L"line 4");
}

TEST(SectionList, PassesOverACsvHeader)
{
    std::vector<CSection> sections;
    CSectionError error;
    ASSERT_TRUE(ParseSectionList("start,end,name\n1,2,a\n", sections, error));
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].origin, L"line 2");
}

// Lists saved by Windows tools begin with a UTF-8 or UTF-16 byte order mark and end lines
// with CR LF; the mark is no part of the first line, which must neither be refused nor
// passed over as a CSV header.
TEST(SectionList, ReadsAListThatBeginsWithAByteOrderMarkInUtf8OrUtf16)
{
    // The UTF-16 rows state their length because a zero byte would otherwise end the string: 22 is
    // the two-byte mark plus ten characters of two bytes. The literals are split so that an escape
    // does not swallow the digit after it, as \xBF followed by 1 would.
    const struct {
        std::string text;
        std::vector<std::pair<int64_t, int64_t>> expected;
    } cases[] = {
        {"\xEF\xBB\xBF" "1,2\r\n3,4\r\n", {{1000, 2000}, {3000, 4000}}},
        {"\xEF\xBB\xBF" "1 2\r\n3 4 0\r\n", {{1000, 2000}, {3000, 4000}}},
        {"\xEF\xBB\xBF" "start,end\r\n0:00:01.500,0:00:02.250\r\n", {{1500, 2250}}},
        // UTF-16, little and big end first, as "Unicode" saves it.
        {std::string("\xFF\xFE" "1\0 \0" "2\0\r\0\n\0" "3\0,\0" "4\0\r\0\n\0", 22), {{1000, 2000}, {3000, 4000}}},
        {std::string("\xFE\xFF" "\0" "5\0 \0" "6\0\r\0\n", 12), {{5000, 6000}}},
    };
    for (const auto& c : cases) {
        std::vector<CSection> sections;
        CSectionError error;
        ASSERT_TRUE(ParseSectionList(c.text, sections, error)) << std::string(error.detail.begin(), error.detail.end());
        ASSERT_EQ(sections.size(), c.expected.size()) << c.text;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(sections[k].fromMs, c.expected[k].first) << c.text;
            EXPECT_EQ(sections[k].toMs, c.expected[k].second) << c.text;
        }
    }
}

TEST(SectionList, RefusesMalformedLinesWithTheirNumber)
{
    const struct {
        const char* text;
        const wchar_t* starts;
    } cases[] = {
        {"1 2\nabc def\n", L"line 2: "},
        {"1 2\n3\n", L"line 2: "},
        {"1 2 7\n", L"line 1: "},
        {"1 2 0 4\n", L"line 1: "},
        {"1,2\n3;4\n", L"line 2: "},
        {"\n\n1,x\n", L"line 3: "},
    };
    for (const auto& c : cases) {
        std::vector<CSection> sections;
        CSectionError error;
        EXPECT_FALSE(ParseSectionList(c.text, sections, error)) << c.text;
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means the message begins with the expected text.
        EXPECT_EQ(error.detail.rfind(c.starts, 0), 0u) << std::string(error.detail.begin(), error.detail.end());
    }
}

TEST(SectionList, RefusesReversedOverlappingAndTooLongSections)
{
    const struct {
        std::vector<std::pair<int64_t, int64_t>> ranges;
        bool ok;
        const wchar_t* starts;
    } cases[] = {
        {{{0, 1000}, {1000, 2000}}, true, L""},
        {{{5000, 6000}, {0, 1000}}, true, L""},            // any order, no overlap
        {{{2000, 1000}}, false, L"line 1: the end"},
        {{{1000, 1000}}, false, L"line 1: the end"},
        {{{0, 1000}, {500, 2000}}, false, L"line 2: the section overlaps the one of line 1"},
        {{{3000, 4000}, {0, 3500}}, false, L"line 1: the section overlaps the one of line 2"},
        {{{0, 1000}, {9000, 10001}}, false, L"line 2: the end 0:00:10.001 lies beyond"},
        {{}, false, L"the list holds no section"},
    };
    for (const auto& c : cases) {
        std::vector<CSection> sections;
        for (size_t k = 0; k < c.ranges.size(); ++k) {
            // The origin is what the error messages open with, so it is numbered from 1 as a
            // parsed list would be.
            sections.push_back({c.ranges[k].first, c.ranges[k].second, L"", L"line " + std::to_wstring(k + 1)});
        }
        CSectionError error;
        EXPECT_EQ(CheckSections(sections, 10000, error), c.ok) << c.ranges.size();
        if (!c.ok) {
            EXPECT_EQ(error.detail.rfind(c.starts, 0), 0u) << std::string(error.detail.begin(), error.detail.end());
        }
    }
}

TEST(SectionList, RangeArgumentsReadFromDashTo)
{
    CSection section;
    CSectionError error;
    ASSERT_TRUE(ParseRangeArgument(L"0:00:01.5-4", L"--range 1", section, error));
    EXPECT_EQ(section.fromMs, 1500);
    EXPECT_EQ(section.toMs, 4000);
    // Two dashes are refused here and no dash at all below; the label passed in opens the message,
    // so the user can tell which argument failed.
    EXPECT_FALSE(ParseRangeArgument(L"1-2-3", L"--range 2", section, error));
    EXPECT_EQ(error.detail.rfind(L"--range 2: ", 0), 0u);
    EXPECT_FALSE(ParseRangeArgument(L"4", L"--range 3", section, error));
}

TEST(SectionList, RemoveKeepsWhatLiesOutsideTheSections)
{
    // The sections are out of order on purpose. Sorted, they leave the gaps 1000-4000 and
    // 6000-8000; those touching 0 and 10,000 must not produce empty sections at either end.
    const std::vector<CSection> sections{{4000, 6000, L"", L"a"}, {0, 1000, L"", L"b"}, {8000, 10000, L"", L"c"}};
    const std::vector<CSection> outside = SectionsOutside(sections, 10000);
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_EQ(outside[0].fromMs, 1000);
    EXPECT_EQ(outside[0].toMs, 4000);
    EXPECT_EQ(outside[1].fromMs, 6000);
    EXPECT_EQ(outside[1].toMs, 8000);
}

TEST(SizeLimit, ReadsBytesWithBinaryLetters)
{
    // Letters count in powers of 1024, in either case: 25M is 25 * 1,048,576 bytes. 4294967295
    // does not fit a signed 32-bit number, so the value must be held in 64 bits. Zero and a letter
    // without a number are refused.
    const struct {
        const wchar_t* text;
        bool ok;
        int64_t bytes;
    } cases[] = {
        {L"25M", true, 25LL << 20}, {L"2G", true, 2LL << 30}, {L"500k", true, 500LL << 10},
        {L"4294967295", true, 4294967295LL}, {L"0", false, 0}, {L"M", false, 0}, {L"2T", false, 0}, {L"-1", false, 0},
    };
    for (const auto& c : cases) {
        int64_t bytes = -1;
        EXPECT_EQ(ParseSizeLimit(c.text, bytes), c.ok);
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

// An input of 10 s at 10 frames a second, with a key frame every second (every 2 s from
// 6 s on) and bytes in proportion to time: the plan a format gives, without a file.
struct CFakeInput {
    // Plan takes the last key that is not after the start, so these must stay in ascending order.
    std::vector<int64_t> keys{0, 1000, 2000, 3000, 4000, 5000, 6000, 8000};
    int64_t bytesPerSecond = 1000;
    int64_t header = 100;

    // Moves the start back to the key frame at or before it, and takes a negative end as the end
    // of the input. A cut from 2500 to 5000 thus starts at 2000 and costs 100 + 3000 = 3100 bytes.
    int Plan(int64_t fromMs, int64_t toMs, CCutPlan& plan) const
    {
        if (fromMs >= 10000) {
            return kSectionHoldsNoData;
        }
        int64_t start = 0;
        for (int64_t key : keys) {
            if (key <= fromMs) {
                start = key;
            }
        }
        // Clears what an earlier call left, or the stream added below would be a second one.
        plan = {};
        plan.startMs = start;
        plan.endMs = toMs < 0 ? 10000 : toMs;
        plan.expectedBytes = header + (plan.endMs - start) * bytesPerSecond / 1000;
        // A frame lasts 100 ms and a begun one counts whole: 2550 ms gives 26 frames.
        plan.streams.push_back({L"video", (plan.endMs - start + 99) / 100});
        return 0;
    }
};

std::vector<int64_t> Starts(const CSplitResult& result)
{
    std::vector<int64_t> starts;
    for (const CSplitPart& part : result.parts) {
        starts.push_back(part.fromMs);
    }
    return starts;
}

TEST(SplitPlan, EveryPartStartsAtTheKeyFrameAtOrBeforeEachMultiple)
{
    const CFakeInput input;
    const CPlanFunction plan = [&](int64_t f, int64_t t, CCutPlan& p) { return input.Plan(f, t, p); };
    // The multiples 2500, 5000 and 7500 fall back to the key frames at 2000, 5000 and 6000. Four
    // equal parts of 10 s have the same multiples, hence the same starts further down.
    EXPECT_EQ(Starts(PlanSplitEvery(plan, 2500)), (std::vector<int64_t>{0, 2000, 5000, 6000}));   // 7500 -> 6000
    EXPECT_EQ(Starts(PlanSplitEvery(plan, 3500)), (std::vector<int64_t>{0, 3000, 6000}));
    EXPECT_EQ(Starts(PlanSplitParts(plan, 4)), (std::vector<int64_t>{0, 2000, 5000, 6000}));
    const CSplitResult every = PlanSplitEvery(plan, 2500);
    // The last part is open-ended, and each earlier one ends where the next begins.
    EXPECT_EQ(every.parts.back().toMs, -1);
    EXPECT_EQ(every.parts[0].toMs, 2000);
}

TEST(SplitPlan, SizePartsStayWithinTheLimitAndReachNinetySevenPercent)
{
    CFakeInput input;
    input.keys.clear();
    // With a key frame every 100 ms, a part can grow in steps of 100 bytes. Under a limit of 3000
    // it must reach 2900 ms, or 3000 bytes with the header, since one step less, 2900 bytes, is
    // below 97 % (2910).
    for (int64_t k = 0; k < 100; ++k) {
        input.keys.push_back(k * 100);
    }
    const CPlanFunction plan = [&](int64_t f, int64_t t, CCutPlan& p) { return input.Plan(f, t, p); };
    const CSplitResult result = PlanSplitSize(plan, 3000);
    ASSERT_EQ(result.code, 0);
    ASSERT_GT(result.parts.size(), 2u);
    for (size_t k = 0; k < result.parts.size(); ++k) {
        EXPECT_LE(result.parts[k].plan.expectedBytes, 3000);
        // The last part holds whatever remains and may be of any size up to the limit.
        if (k + 1 < result.parts.size()) {
            EXPECT_GE(result.parts[k].plan.expectedBytes * 100, 3000 * 97);
            EXPECT_EQ(result.parts[k].toMs, result.parts[k + 1].fromMs);
        }
    }
}

TEST(SplitPlan, SizeRefusesAGroupLargerThanTheLimitAndWarnsOfAShortPart)
{
    const CFakeInput input;   // 1 s groups of 1,100 bytes with their header; 2 s from 6 s on
    const CPlanFunction plan = [&](int64_t f, int64_t t, CCutPlan& p) { return input.Plan(f, t, p); };
    // The first group alone needs 1100 bytes, so no cut at a key frame can fit; the result then
    // carries an error and no parts.
    const CSplitResult tooLarge = PlanSplitSize(plan, 1000);
    EXPECT_EQ(tooLarge.code, kPartLargerThanLimit);
    EXPECT_EQ(tooLarge.detail.rfind(L"part 1 (from 0:00:00.000)", 0), 0u);
    EXPECT_TRUE(tooLarge.parts.empty());
    // 2,150 bytes: parts of two groups, 2,100 bytes each, the last 6-8 s and 8-10 s.
    const CSplitResult fits = PlanSplitSize(plan, 2150);
    EXPECT_EQ(fits.code, 0);
    EXPECT_EQ(Starts(fits), (std::vector<int64_t>{0, 2000, 4000, 6000, 8000}));
    // 2100 of 2150 bytes is 97.7 %, just enough to pass without a warning.
    EXPECT_TRUE(fits.warnings.empty());
    // 3,150 leaves the part 6-8 s at 2,100 bytes, 67 % of the limit: the key frame at 8 s
    // would make it 4,100. It is made, and said.
    const CSplitResult shortPart = PlanSplitSize(plan, 3150);
    EXPECT_EQ(shortPart.code, 0);
    EXPECT_EQ(Starts(shortPart), (std::vector<int64_t>{0, 3000, 6000, 8000}));
    // The last part, 8-10 s, also holds only 2100 bytes but draws no warning, as nothing follows
    // that it could have taken in.
    ASSERT_EQ(shortPart.warnings.size(), 1u);
    EXPECT_EQ(shortPart.warnings[0].rfind(L"part 3 (from 0:00:06.000) holds 2100 bytes", 0), 0u);
}

// 29.97 frames a second (frame times in whole milliseconds are rounded, as the formats show
// them), groups of 1 to 90 frames, frame sizes that vary.
struct CFramedInput {
    std::vector<int64_t> bytes;   // per frame
    std::vector<bool> key;
    int64_t header = 500;

    CFramedInput()
    {
        // The fixed seed gives the same groups and sizes on every run, so a failure can be
        // repeated. The generator relies on unsigned 32-bit wraparound.
        uint32_t seed = 12345;
        const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        // The count is tested only between groups, so the last group is complete and the total can
        // pass 3000 by up to 89 frames.
        while (bytes.size() < 3000) {
            const size_t group = 1 + next() % 90;
            for (size_t k = 0; k < group; ++k) {
                key.push_back(k == 0);
                bytes.push_back((k == 0 ? 4000 : 300) + next() % 900);
            }
        }
    }
    // Unrounded on purpose: frame 3 lies at 100.1 ms while MsOf shows 100. Asking KeyAtOrBefore
    // for 100 therefore misses a key frame there, and asking for 101 finds it.
    static double TimeOf(size_t frame) { return static_cast<double>(frame) * 1001.0 / 30.0; }
    int64_t MsOf(size_t frame) const { return std::llround(TimeOf(frame)); }
    size_t KeyAtOrBefore(double ms) const
    {
        size_t at = 0;
        for (size_t f = 0; f < bytes.size() && TimeOf(f) <= ms; ++f) {
            at = key[f] ? f : at;
        }
        return at;
    }
    int Plan(int64_t fromMs, int64_t toMs, CCutPlan& plan) const
    {
        if (fromMs >= MsOf(bytes.size())) {
            return kSectionHoldsNoData;
        }
        const size_t first = KeyAtOrBefore(static_cast<double>(fromMs));
        size_t end = first + 1;   // at least the frame holding the start
        // The end is exclusive and compared with the unrounded time. For a key frame at 100.1 ms,
        // an end of 100 leaves it to the next part, but that part must start from 101 to find it;
        // no single whole number serves as both.
        while (end < bytes.size() && (toMs < 0 || TimeOf(end) < static_cast<double>(toMs))) {
            ++end;
        }
        plan = {};
        plan.startMs = MsOf(first);
        plan.endMs = MsOf(end);
        plan.expectedBytes = header;
        for (size_t f = first; f < end; ++f) {
            plan.expectedBytes += bytes[f];
        }
        plan.streams.push_back({L"video", static_cast<int64_t>(end - first)});
        return 0;
    }
};

// Each split by size ends every part at the last key frame that keeps it within the limit,
// as a walk over the key frames finds it, and each part is cut where it was planned.
TEST(SplitPlan, SizePartsEndAtTheLastKeyFrameWithinTheLimitWhateverTheGroups)
{
    const CFramedInput input;
    const CPlanFunction plan = [&](int64_t f, int64_t t, CCutPlan& p) { return input.Plan(f, t, p); };
    for (const int64_t limit : {9000, 20000, 47000, 100000, 250000, 333333, 1000000}) {
        SCOPED_TRACE(limit);
        // The walk: from each part's key frame, on while the part up to the next key frame fits.
        std::vector<int64_t> expected;
        size_t warnings = 0;
        bool refused = false;
        // The step is made at the bottom of the loop, where end is known to lie beyond start, so
        // the walk always ends.
        for (size_t start = 0; start < input.bytes.size();) {
            expected.push_back(input.MsOf(start));
            int64_t bytes = input.header;
            int64_t fitting = -1;
            size_t end = start;
            for (size_t f = start; f < input.bytes.size(); ++f) {
                // Taken before this key frame's own bytes are added, so fitting is the size of a
                // part ending just before it. The loop stops as soon as the limit is passed, so
                // the last value recorded is the largest part that fits.
                if (input.key[f] && f > start) {
                    fitting = bytes;
                    end = f;
                }
                bytes += input.bytes[f];
                if (bytes > limit) {
                    break;
                }
            }
            if (bytes <= limit) {
                break;   // the rest is the last part
            }
            // No further key frame came within the limit, so this one group is too large and the
            // whole split must be refused.
            if (end == start) {
                refused = true;
                break;
            }
            // Compared in whole numbers to avoid rounding. The last part has already left the loop
            // and is not counted.
            warnings += fitting * 100 < limit * 97 ? 1 : 0;
            start = end;
        }
        const CSplitResult result = PlanSplitSize(plan, limit);
        if (refused) {
            EXPECT_EQ(result.code, kPartLargerThanLimit);
            continue;
        }
        ASSERT_EQ(result.code, 0);
        std::vector<int64_t> starts;
        int64_t frames = 0;
        for (const CSplitPart& part : result.parts) {
            // Uses the planned start, not fromMs, which may be a millisecond later than the
            // rounded key frame time that the walk records.
            starts.push_back(part.plan.startMs);
            frames += part.plan.streams.at(0).samples;
            EXPECT_LE(part.plan.expectedBytes, limit) << part.fromMs;
            // The part is cut as it was planned: a key frame shown at 100 ms lies at 100.1 ms,
            // and a cut from 100 ms would start at the key frame before it.
            CCutPlan again;
            ASSERT_EQ(input.Plan(part.fromMs, part.toMs, again), 0);
            EXPECT_EQ(again.startMs, part.plan.startMs);
            EXPECT_EQ(again.streams.at(0).samples, part.plan.streams.at(0).samples);
        }
        EXPECT_EQ(starts, expected);
        EXPECT_EQ(frames, static_cast<int64_t>(input.bytes.size()));   // each frame in one part
        EXPECT_EQ(result.warnings.size(), warnings);
    }
    // Parts by time start at such key frames too, and hold each frame once.
    for (const int64_t every : {700, 1500, 4000}) {
        SCOPED_TRACE(every);
        const CSplitResult result = PlanSplitEvery(plan, every);
        ASSERT_EQ(result.code, 0);
        int64_t frames = 0;
        for (const CSplitPart& part : result.parts) {
            CCutPlan again;
            ASSERT_EQ(input.Plan(part.fromMs, part.toMs, again), 0);
            EXPECT_EQ(again.startMs, part.plan.startMs);
            frames += again.streams.at(0).samples;
        }
        EXPECT_EQ(frames, static_cast<int64_t>(input.bytes.size()));
    }
}

} // namespace
