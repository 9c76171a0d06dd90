#include "FlvText.h"

#include "base/OutputFile.h"

#include <atomic>
#include <cstring>

namespace flvtext {

// One conversion for the whole program, lossless for file names (see OutputFile.h).
std::wstring Utf8ToWide(std::string_view utf8)
{
    return safeout::BytesToWide(utf8);
}

std::string WideToUtf8(std::wstring_view wide)
{
    return safeout::WideToBytes(wide);
}

std::wstring SystemErrorText(int errorNumber)
{
    if (errorNumber == safeout::kOutputNotRegular || errorNumber == safeout::kOutputExists) {
        return Utf8ToWide(safeout::OutputErrorText(errorNumber));
    }
    char buf[256];
    // The GNU form returns a pointer to the text, which may or may not be buf.
    const char* text = strerror_r(errorNumber, buf, sizeof buf);
    return Utf8ToWide(text ? text : "");
}

namespace {
std::atomic<bool> g_english{false};
}

void SetEnglish(bool english)
{
    g_english = english;
}

bool IsEnglish()
{
    return g_english;
}

std::wstring Localize(const char* japanese)
{
    const char* english = g_english ? EnglishFor(japanese) : nullptr;
    return Utf8ToWide(english ? english : japanese);
}

} // namespace flvtext
