#include "cli/CliArgs.h"

#include <gtest/gtest.h>

using namespace clipwerk::cli;

TEST(CliArgs, PositionalsAndOptionsInAnyOrder)
{
    CCliArgs args;
    const auto result = ParseCommandLine({"avi", "extract", "--from", "0:00:01.5", "in.avi", "-o", "out.avi",
                                          "--to=0:00:02", "--force", "-q"},
                                         args);
    ASSERT_EQ(result.status, ParseStatus::Ok) << result.message;
    EXPECT_EQ(args.format, "avi");
    EXPECT_EQ(args.operation, "extract");
    ASSERT_EQ(args.inputs.size(), 1u);
    EXPECT_EQ(args.inputs[0], L"in.avi");
    EXPECT_EQ(args.output, L"out.avi");
    EXPECT_EQ(*args.from, L"0:00:01.5");
    EXPECT_EQ(*args.to, L"0:00:02");
    EXPECT_TRUE(args.force);
    EXPECT_TRUE(args.quiet);
    EXPECT_FALSE(args.yes);
}

TEST(CliArgs, DoubleDashEndsOptions)
{
    CCliArgs args;
    ASSERT_EQ(ParseCommandLine({"wav", "link", "--", "-odd.wav", "b.wav"}, args).status, ParseStatus::Ok);
    ASSERT_EQ(args.inputs.size(), 2u);
    EXPECT_EQ(args.inputs[0], L"-odd.wav");
}

TEST(CliArgs, RefusesBadCommandLines)
{
    const std::vector<std::vector<std::string>> cases = {
        {},                          // nothing
        {"avi"},                     // no operation
        {"avi", "link", "--bogus"},  // unknown option
        {"avi", "link", "-o"},       // option without its value
        {"avi", "link", "--output="},
    };
    for (const auto& argv : cases) {
        CCliArgs args;
        EXPECT_EQ(ParseCommandLine(argv, args).status, ParseStatus::Usage) << ::testing::PrintToString(argv);
    }
}

TEST(CliArgs, HelpNeedsNoCommand)
{
    CCliArgs args;
    EXPECT_EQ(ParseCommandLine({"--help"}, args).status, ParseStatus::Ok);
    EXPECT_TRUE(args.help);
}

TEST(ClockTime, ReadsTheFourFields)
{
    struct Case {
        const wchar_t* text;
        int h, m, s, ms;
    };
    const Case cases[] = {
        {L"0:00:05", 0, 0, 5, 0},
        {L"0:01:05.500", 0, 1, 5, 500},
        {L"0:01:05.5", 0, 1, 5, 500},     // a decimal fraction, not a count of milliseconds
        {L"0:01:05.05", 0, 1, 5, 50},
        {L"2:3:4.007", 2, 3, 4, 7},
        {L"100:59:59.999", 100, 59, 59, 999},
    };
    for (const auto& c : cases) {
        const CClockParse parsed = ParseClockTime(c.text, true);
        ASSERT_TRUE(parsed.ok) << parsed.message.size();
        EXPECT_EQ(parsed.time.hours, c.h);
        EXPECT_EQ(parsed.time.minutes, c.m);
        EXPECT_EQ(parsed.time.seconds, c.s);
        EXPECT_EQ(parsed.time.milliseconds, c.ms);
    }
}

TEST(ClockTime, RefusesWhatThePanelFieldsRefuse)
{
    const wchar_t* cases[] = {
        L"0:60:00",       // minutes 0 to 59
        L"0:00:60",       // seconds 0 to 59
        L"0:00:01.1234",  // at most milliseconds
        L"1:00",          // the hours are not optional
        L"a:00:00",
        L"-1:00:00",
        L"0:00:00.",
        L"",
        L"0:00:00:00",
        L"3000000000:00:00", // hours up to 2147483647
    };
    for (const wchar_t* text : cases) {
        const CClockParse parsed = ParseClockTime(text, false);
        EXPECT_FALSE(parsed.ok) << std::wstring(text).size();
        EXPECT_FALSE(parsed.message.empty());
    }
}

TEST(CliArgs, SectionAndSplitOptionsKeepEveryRangeInOrder)
{
    CCliArgs args;
    const auto result = ParseCommandLine({"flv", "extract", "in.flv", "--range", "1-2", "--range=3-4", "--ranges",
                                          "list.edl", "--each", "--remove", "--every=0:10:00", "--size", "25M",
                                          "--parts", "3"},
                                         args);
    ASSERT_EQ(result.status, ParseStatus::Ok) << result.message;
    EXPECT_EQ(args.ranges, (std::vector<std::wstring>{L"1-2", L"3-4"}));
    EXPECT_EQ(*args.rangesFile, L"list.edl");
    EXPECT_TRUE(args.each);
    EXPECT_TRUE(args.remove);
    EXPECT_EQ(*args.every, L"0:10:00");
    EXPECT_EQ(*args.size, L"25M");
    EXPECT_EQ(*args.parts, L"3");
    CCliArgs missing;
    EXPECT_EQ(ParseCommandLine({"flv", "split", "in.flv", "--size"}, missing).status, ParseStatus::Usage);
}
