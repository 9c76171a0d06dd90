#pragma once

#include <string>

// Error codes (0 = success) and the texts the user sees for them.
namespace clipwerk {

// The catalogue text of a code in the system's language: the listed text, "Other Errors"
// for a code the catalogue does not list, and the empty string for -2 and 0.
std::wstring GetErrorText(int code);

// True when the catalogue lists the code (also -2 and 0, whose text is empty).
bool IsListedErrorCode(int code);

// "エラーNo.%04d" (in English "Error No.%04d"): 2003 → エラーNo.2003, -5 → エラーNo.-005.
std::wstring FormatErrorCaption(int code);

// What the error box shows for a failed run, shared by the window, the command line and the
// tests. The caller owns the idle-flag handling around it.
struct CErrorPopupText {
    bool show = false;      // false for code 0 and whenever the catalogue text is empty
    std::wstring caption;   // the box title
    std::wstring message;   // detail + "\n" + catalogue text, or the catalogue text alone
    std::wstring boxText;   // caption + "\n\n" + message: the text inside the box
};

CErrorPopupText BuildErrorPopup(int code, const std::wstring& detail);

} // namespace clipwerk
