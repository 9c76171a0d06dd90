#include "ErrorCatalogue.h"

#include "StringTable.h"
#include "Texts.h"

#include <algorithm>
#include <cwchar>

namespace clipwerk {

namespace {

const strings::CErrorRow* FindRow(int code)
{
    const auto rows = strings::ErrorRows();
    const auto it = std::lower_bound(rows.begin(), rows.end(), code,
                                     [](const strings::CErrorRow& row, int c) { return row.code < c; });
    return it != rows.end() && it->code == code ? &*it : nullptr;
}

} // namespace

std::wstring GetErrorText(int code)
{
    const strings::CErrorRow* row = FindRow(code);
    if (row == nullptr) {
        return LoadTextPair(ids::kOtherErrors);
    }
    if (row->japaneseId == 0) {
        return {};
    }
    return LoadTextPair(row->japaneseId);
}

bool IsListedErrorCode(int code)
{
    return FindRow(code) != nullptr;
}

std::wstring FormatErrorCaption(int code)
{
    // The sign counts as one of the four places: -5 gives "-005".
    wchar_t number[16];
    std::swprintf(number, sizeof number / sizeof number[0], L"%04d", code);
    return PickText(L"エラーNo.", L"Error No.") + number;
}

CErrorPopupText BuildErrorPopup(int code, const std::wstring& detail)
{
    CErrorPopupText popup;
    if (code == 0) {
        return popup;
    }
    popup.caption = FormatErrorCaption(code);
    const std::wstring text = GetErrorText(code);
    if (text.empty()) {
        return popup;
    }
    popup.message = detail.empty() ? text : detail + L"\n" + text;
    popup.boxText = popup.caption + L"\n\n" + popup.message;
    popup.show = true;
    return popup;
}

} // namespace clipwerk
