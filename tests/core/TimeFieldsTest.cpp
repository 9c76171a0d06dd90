#include "LocaleGuard.h"
#include "core/TimeFields.h"

#include <gtest/gtest.h>

namespace clipwerk {
namespace {

TEST(TimeFields, RangesAndControlsOfTheEightFields)
{
    const struct {
        int field;
        int controlId;
        int32_t maxValue;
    } cases[] = {
        {kStartHours, 1081, 2147483647}, {kStartMinutes, 1082, 59}, {kStartSeconds, 1083, 59},
        {kStartMilliseconds, 1084, 999}, {kEndHours, 1085, 2147483647}, {kEndMinutes, 1086, 59},
        {kEndSeconds, 1087, 59},         {kEndMilliseconds, 1088, 999},
    };
    for (const auto& c : cases) {
        const CTimeFieldRange& range = GetTimeFieldRange(c.field);
        EXPECT_EQ(range.controlId, c.controlId);
        EXPECT_EQ(range.minValue, 0);
        EXPECT_EQ(range.maxValue, c.maxValue);
        EXPECT_TRUE(IsTimeFieldValueValid(c.field, c.maxValue));
        EXPECT_FALSE(IsTimeFieldValueValid(c.field, int64_t{c.maxValue} + 1));
        EXPECT_FALSE(IsTimeFieldValueValid(c.field, -1));
    }
}

TEST(ParseTimeField, AcceptsIntegersInRangeAndNamesTheRangeOtherwise)
{
    CLocaleGuard guard(kEnglish);
    const struct {
        int field;
        const wchar_t* text;
        bool ok;
        int32_t value;
        const wchar_t* message;
    } cases[] = {
        {kStartMinutes, L"59", true, 59, L""},
        {kStartMinutes, L" 07 ", true, 7, L""},
        {kStartMinutes, L"60", false, 0, L"Please enter an integer between 0 and 59."},
        {kEndMilliseconds, L"1000", false, 0, L"Please enter an integer between 0 and 999."},
        {kEndSeconds, L"-1", false, 0, L"Please enter an integer between 0 and 59."},
        {kStartHours, L"2147483647", true, 2147483647, L""},
        {kStartHours, L"2147483648", false, 0, L"Please enter an integer between 0 and 2147483647."},
        {kEndHours, L"99999999999999999999999", false, 0, L"Please enter an integer between 0 and 2147483647."},
        {kStartSeconds, L"", false, 0, L"Please enter an integer."},
        {kStartSeconds, L"1.5", false, 0, L"Please enter an integer."},   // pasted text is not filtered
        {kStartSeconds, L"1a", false, 0, L"Please enter an integer."},
        {kStartSeconds, L"-", false, 0, L"Please enter an integer."},
    };
    for (const auto& c : cases) {
        const CTimeFieldResult result = ParseTimeField(c.field, c.text);
        EXPECT_EQ(result.ok, c.ok) << c.text;
        EXPECT_EQ(result.message, c.message) << c.text;
        if (c.ok) {
            EXPECT_EQ(result.value, c.value) << c.text;
        }
    }
}

TEST(ParseTimeField, RangeMessageInJapanese)
{
    CLocaleGuard guard(kJapanese);
    EXPECT_EQ(ParseTimeField(kEndMinutes, L"60").message, L"0 から 59 までの整数を入力してください。");
}

// The digits after the seconds' point, as H:MM:SS.mmm writes them.
TEST(ParseMillisecondDigits, ReadsOneToThreeDigitsAsAFractionOfASecond)
{
    const struct {
        const wchar_t* text;
        bool ok;
        int32_t value;
        const wchar_t* shown;
    } cases[] = {
        {L"5", true, 500, L"500"}, {L"05", true, 50, L"050"}, {L"040", true, 40, L"040"},
        {L"999", true, 999, L"999"}, {L" 7 ", true, 700, L"700"}, {L"0", true, 0, L"000"},
        {L"", false, 0, nullptr},    {L"-5", false, 0, nullptr}, {L"1000", false, 0, nullptr},
        {L"4x", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        const CTimeFieldResult r = ParseMillisecondDigits(kEndMilliseconds, c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.message.empty(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.value, c.value) << c.text;
            EXPECT_EQ(FormatMillisecondDigits(r.value), c.shown) << c.text;
        }
    }
}

TEST(ExtractTimes, ConvertToMillisecondsAndFindTheFirstBadField)
{
    CExtractTimes times;
    EXPECT_EQ(times.FirstInvalidField(), -1);
    EXPECT_EQ(times.StartMs(), 0);
    const int32_t values[kTimeFieldCount] = {1, 2, 3, 4, 2147483647, 59, 59, 999};
    std::copy(std::begin(values), std::end(values), times.values);
    EXPECT_EQ(times.StartMs(), 3723004);
    EXPECT_EQ(times.EndMs(), 2147483647LL * 3600000 + 3599999);
    times.values[kEndMinutes] = 60;
    times.values[kEndMilliseconds] = -1;
    EXPECT_EQ(times.FirstInvalidField(), kEndMinutes);
}

} // namespace
} // namespace clipwerk
