#include "core/ErrorCatalogue.h"
#include "LocaleGuard.h"
#include "core/StringTable.h"

#include <gtest/gtest.h>

namespace clipwerk {
namespace {

struct PopupCase {
    int code;
    const wchar_t* detail;
    bool show;
    const wchar_t* caption;
    const wchar_t* englishBox;
    const wchar_t* japaneseBox;
};

TEST(ErrorPopup, CaptionAndMessageForTheCodesOfTheCatalogue)
{
    const PopupCase cases[] = {
        {2003, L"", true, L"Error No.2003",
         L"Error No.2003\n\nIt failed because of the Video stream making.",
         L"エラーNo.2003\n\n映像ストリーム作成で失敗しました"},
        {-5, L"", true, L"Error No.-005", L"Error No.-005\n\nThe file doesn't open.",
         L"エラーNo.-005\n\nファイルが開きません。"},
        {-5, L"/home/u/in.avi", true, L"Error No.-005",
         L"Error No.-005\n\n/home/u/in.avi\nThe file doesn't open.",
         L"エラーNo.-005\n\n/home/u/in.avi\nファイルが開きません。"},
        {12345, L"", true, L"Error No.12345", L"Error No.12345\n\nOther Errors",
         L"エラーNo.12345\n\nその他のエラー"},
        {7, L"", true, L"Error No.0007", L"Error No.0007\n\nOther Errors", L"エラーNo.0007\n\nその他のエラー"},
        {-2, L"detail", false, L"Error No.-002", L"", L""},
        {0, L"detail", false, L"", L"", L""},
    };
    for (const PopupCase& c : cases) {
        for (bool japanese : {false, true}) {
            CLocaleGuard guard(japanese ? kJapanese : kEnglish);
            const CErrorPopupText popup = BuildErrorPopup(c.code, c.detail);
            SCOPED_TRACE(testing::Message() << "code " << c.code << (japanese ? " ja" : " en"));
            EXPECT_EQ(popup.show, c.show);
            // The caption is written in the interface's language.
            std::wstring caption = c.caption;
            if (japanese && caption.rfind(L"Error No.", 0) == 0) {
                caption.replace(0, 9, L"エラーNo.");
            }
            EXPECT_EQ(popup.caption, caption);
            EXPECT_EQ(popup.boxText, japanese ? c.japaneseBox : c.englishBox);
        }
    }
}

TEST(ErrorPopup, MessageIsDetailThenCatalogueText)
{
    CLocaleGuard guard(kEnglish);
    EXPECT_EQ(BuildErrorPopup(9011, L"").message, L"It is not FLV file. ");
    EXPECT_EQ(BuildErrorPopup(9011, L"a.flv").message, L"a.flv\nIt is not FLV file. ");
}

TEST(ErrorCaption, KeepsAtLeastFourPlacesWithTheSignInside)
{
    {
        CLocaleGuard guard(kJapanese);
        EXPECT_EQ(FormatErrorCaption(1), L"エラーNo.0001");
    }
    CLocaleGuard guard(kEnglish);
    EXPECT_EQ(FormatErrorCaption(1), L"Error No.0001");
    EXPECT_EQ(FormatErrorCaption(-42), L"Error No.-042");
    EXPECT_EQ(FormatErrorCaption(-1234), L"Error No.-1234");
    EXPECT_EQ(FormatErrorCaption(-2147483647 - 1), L"Error No.-2147483648");
}

TEST(ErrorCatalogue, ListsEveryCodeOnceInOrderWithBothTexts)
{
    // The program's catalogue of 110 codes, and the codes added since for newer failures.
    const auto rows = strings::ErrorRows();
    EXPECT_GE(rows.size(), 110u);
    size_t withText = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(rows[i - 1].code, rows[i].code);   // the lookup relies on the order
        }
        if (rows[i].japaneseId != 0) {
            ++withText;
            EXPECT_NE(std::wstring(rows[i].japanese), L"") << rows[i].code;
            EXPECT_NE(std::wstring(rows[i].english), L"") << rows[i].code;
        }
    }
    EXPECT_EQ(withText, rows.size() - 2);   // all but -2 and 0
    EXPECT_TRUE(IsListedErrorCode(-42));
    EXPECT_TRUE(IsListedErrorCode(0));
    EXPECT_FALSE(IsListedErrorCode(12345));
    EXPECT_FALSE(IsListedErrorCode(9007));
}

TEST(ErrorCatalogue, EveryTextComesOutInTheSystemsLanguage)
{
    for (bool japanese : {false, true}) {
        CLocaleGuard guard(japanese ? kJapanese : kEnglish);
        for (const strings::CErrorRow& row : strings::ErrorRows()) {
            const std::wstring expected = row.japaneseId == 0 ? L"" : japanese ? row.japanese : row.english;
            EXPECT_EQ(GetErrorText(row.code), expected) << row.code << (japanese ? " ja" : " en");
        }
    }
}

TEST(ErrorCatalogue, TextsKeepTheirLineBreaksSpacesAndQuotes)
{
    struct TextCase {
        int code;
        const wchar_t* english;
        const wchar_t* japanese;
    };
    const TextCase cases[] = {
        {-42, L"Buffer over", L"バッファオーバーしました"},
        {103, L"Preservation error \n or cancellation \n or the output path is bad.",
         L"保存エラー\nもしくわキャンセル\nもしくわ出力パスが悪いみたい?"},
        {1006, L"There is no Video-Stream \n or Is this file DV-Format?", L"ビデオがありません\nそれともDV形式でしょうか?"},
        {2105, L"Audio stream information acquisition failure.\"", L"音声ストリーム情報を取得できません"},
        {812, L"PRX reading failure", L"1パス目最終処理の失敗"},
        {8302, L"Output file making failure", L"出力ファイル作成失敗"},
        {8303, L"The streams of the file to be linked are different.", L"連結するファイルのストリーム構成が異なります"},
        {9001, L"Open failure of file\n", L"ファイルのオープン失敗"},
        {9025, L"It is a form that doesn't correspond. \n", L"対応していない形式です"},
    };
    for (const TextCase& c : cases) {
        {
            CLocaleGuard guard(kEnglish);
            EXPECT_EQ(GetErrorText(c.code), c.english) << c.code;
        }
        {
            CLocaleGuard guard(kJapanese);
            EXPECT_EQ(GetErrorText(c.code), c.japanese) << c.code;
        }
    }
}

TEST(ErrorCatalogue, ChineseAndKoreanSystemsGetEnglish)
{
    for (const char* locale : {"zh_CN.UTF-8", "zh_TW.UTF-8", "ko_KR.UTF-8"}) {
        CLocaleGuard guard(locale);
        EXPECT_EQ(GetErrorText(-5), L"The file doesn't open.") << locale;
        EXPECT_EQ(GetErrorText(31337), L"Other Errors") << locale;
    }
}

} // namespace
} // namespace clipwerk
