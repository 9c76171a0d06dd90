#include "LocaleGuard.h"
#include "core/Texts.h"

#include <gtest/gtest.h>

#include <set>

#include "core/StringTable.h"

namespace clipwerk {
namespace {

struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
};

TEST(IsJapaneseUi, FollowsThePrimaryLanguageOfTheMessagesLocale)
{
    const LocaleCase cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", true},
        {nullptr, nullptr, "ja", true},
        {nullptr, nullptr, "ja_JP.eucJP", true},
        {nullptr, nullptr, "ja_JP@cjknarrow", true},
        {nullptr, nullptr, "zh_CN.UTF-8", false},
        {nullptr, nullptr, "ko_KR.UTF-8", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "jav_ID", false},       // Javanese, not Japanese
        {nullptr, nullptr, nullptr, false},
        {"en_US.UTF-8", nullptr, "ja_JP.UTF-8", false},   // LC_ALL wins over LANG
        {"ja_JP.UTF-8", nullptr, "en_US.UTF-8", true},
        {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", true},    // LC_MESSAGES wins over LANG
        {"C", "ja_JP.UTF-8", nullptr, false},             // LC_ALL wins over LC_MESSAGES
        {"", "", "ja_JP.UTF-8", true},                    // empty variables count as unset
    };
    for (const LocaleCase& c : cases) {
        CLocaleGuard guard(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(IsJapaneseUi(), c.japanese)
            << "LC_ALL=" << (c.lcAll ? c.lcAll : "-") << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "-")
            << " LANG=" << (c.lang ? c.lang : "-");
    }
}

TEST(IsJapaneseUi, IsReadAfreshAtEveryCall)
{
    CLocaleGuard guard(kJapanese);
    EXPECT_TRUE(IsJapaneseUi());
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_FALSE(IsJapaneseUi());
    setenv("LANG", "ja", 1);
    EXPECT_TRUE(IsJapaneseUi());
}

TEST(LoadText, PicksTheHalfOfThePairForTheLanguage)
{
    {
        CLocaleGuard guard(kJapanese);
        EXPECT_EQ(LoadText(ids::kStopCaption, ids::kStopCaption + 1), L"停止(&S)");
        EXPECT_EQ(LoadTextPair(ids::kTimeSeparator), L"／");
        EXPECT_EQ(PickText(L"ja", L"en"), L"ja");
        EXPECT_EQ(AllFilesFilter(), L"すべてのファイル  (*.*)|*.*|");
        EXPECT_EQ(CaptionWithWord(ids::kVideoSourceCaption, L"WMV"), L"映像ソース[WMV]");
    }
    {
        CLocaleGuard guard(kEnglish);
        EXPECT_EQ(LoadText(ids::kStopCaption, ids::kStopCaption + 1), L"Stop(&S)");
        EXPECT_EQ(LoadTextPair(ids::kTimeSeparator), L"/");
        EXPECT_EQ(LoadTextPair(ids::kOpMovieExtraction), L"Movie Section Extraction");
        EXPECT_EQ(LoadTextPair(ids::kInputAreaCaption), L"Input Src(Drag && Drop OK)");
        EXPECT_EQ(PickText(L"ja", L"en"), L"en");
        EXPECT_EQ(AllFilesFilter(), L"all (*.*)|*.*|");
        EXPECT_EQ(CaptionWithWord(ids::kOutputCaption, L"AVI or WAV"), L"Output Dst[AVI or WAV]");
    }
}

TEST(LoadText, MissingEntriesLoadAsEmpty)
{
    CLocaleGuard guard(kEnglish);
    EXPECT_EQ(LoadString(99999), L"");
    EXPECT_EQ(LoadString(0), L"");
    EXPECT_EQ(LoadText(99999, 100000), L"");
    // Only the English half is looked at on an English system.
    EXPECT_EQ(LoadText(99999, ids::kStopCaption + 1), L"Stop(&S)");
}

TEST(StringTable, EveryPairHasAnOddIdUsedOnceAndBothTexts)
{
    std::set<int> seen;
    for (const strings::CTextPairRow& row : strings::InterfacePairs()) {
        EXPECT_EQ(row.japaneseId % 2, 1) << row.japaneseId;
        EXPECT_TRUE(seen.insert(row.japaneseId).second) << row.japaneseId;
        EXPECT_NE(std::wstring(row.japanese), L"") << row.japaneseId;
        EXPECT_NE(std::wstring(row.english), L"") << row.japaneseId;
    }
    for (const strings::CErrorRow& row : strings::ErrorRows()) {
        if (row.japaneseId == 0) {
            continue;
        }
        EXPECT_EQ(row.japaneseId % 2, 1) << row.code;
        EXPECT_TRUE(row.japaneseId >= 43101 && row.japaneseId <= 43999) << row.code;
        EXPECT_TRUE(seen.insert(row.japaneseId).second) << row.code;
    }
}

} // namespace
} // namespace clipwerk
