#include "WmfStrings.h"

namespace clipwerk::wmf {

std::wstring Utf16LeToWide(const uint8_t* data, size_t size)
{
    std::wstring out;
    const size_t units = size / 2;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = static_cast<uint32_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (u == 0) {
            break;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t lo = static_cast<uint32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

std::vector<uint8_t> WideToUtf16Le(const std::wstring& text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    auto put = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    put(0);
    return out;
}

size_t WideLength(const WCHAR* text)
{
    size_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}

} // namespace clipwerk::wmf
