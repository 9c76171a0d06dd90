#pragma once

#include <string>
#include <string_view>

// The library's messages are UTF-8 in the source and handed out as wide strings; paths
// arrive as wide strings and reach the file system as UTF-8.
namespace flvtext {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// The C library's text for an errno value, as a wide string.
std::wstring SystemErrorText(int errorNumber);

// Whether the messages are given in English; Japanese, the library's own, by default.
void SetEnglish(bool english);
bool IsEnglish();
// A message (its Japanese text, UTF-8) in the chosen language.
std::wstring Localize(const char* japanese);
// The English text of a Japanese message; null for one without (FlvTextEnglish.cpp).
const char* EnglishFor(std::string_view japanese);

} // namespace flvtext
