#include "Texts.h"

#include "StringTable.h"

#include <cstdlib>
#include <string_view>

namespace clipwerk {

namespace {

// The locale that decides the language of messages, by the usual precedence.
std::string_view MessagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// "ja_JP.UTF-8@euro" → "ja": the language part ends at the territory, codeset or modifier.
std::string_view PrimaryLanguage(std::string_view locale)
{
    const size_t end = locale.find_first_of("_.@");
    return locale.substr(0, end);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsJapaneseUi()
{
    return EqualsIgnoringCase(PrimaryLanguage(MessagesLocale()), "ja");
}

std::wstring PickText(const std::wstring& japanese, const std::wstring& english)
{
    return IsJapaneseUi() ? japanese : english;
}

std::wstring LoadText(int japaneseId, int englishId)
{
    return PickText(LoadString(japaneseId), LoadString(englishId));
}

std::wstring LoadTextPair(int japaneseId)
{
    return LoadText(japaneseId, japaneseId + 1);
}

std::wstring LoadString(int id)
{
    // An odd ID is the Japanese half of the pair starting there, an even one the English half.
    const bool japanese = (id & 1) != 0;
    const int pairId = japanese ? id : id - 1;
    for (const strings::CTextPairRow& row : strings::InterfacePairs()) {
        if (row.japaneseId == pairId) {
            return japanese ? row.japanese : row.english;
        }
    }
    for (const strings::CErrorRow& row : strings::ErrorRows()) {
        if (row.japaneseId != 0 && row.japaneseId == pairId) {
            return japanese ? row.japanese : row.english;
        }
    }
    return {};
}

std::wstring CaptionWithWord(int japaneseId, const std::wstring& word)
{
    return LoadTextPair(japaneseId) + L"[" + word + L"]";
}

std::wstring AllFilesFilter()
{
    return PickText(L"すべてのファイル  (*.*)|*.*|", L"all (*.*)|*.*|");
}

} // namespace clipwerk
