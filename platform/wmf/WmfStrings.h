#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WmfCore.h"

// Conversions between wide strings and the UTF-16LE text of files and attribute values.
namespace clipwerk::wmf {

// UTF-16LE bytes (surrogate pairs joined) to a wide string; stops at the first 0 character
// and ignores an odd last byte. Unpaired surrogates become U+FFFD.
std::wstring Utf16LeToWide(const uint8_t* data, size_t size);
// A wide string as UTF-16LE bytes followed by a 0 character (two zero bytes).
std::vector<uint8_t> WideToUtf16Le(const std::wstring& text);
// Length of a 0-terminated wide string, or 0 for null.
size_t WideLength(const WCHAR* text);

} // namespace clipwerk::wmf
