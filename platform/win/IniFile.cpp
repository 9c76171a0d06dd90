#include "IniFile.h"

#include "io/FileIo.h"
#include "TextFile.h"

#include <cwctype>
#include <vector>

namespace clipwerk::win {

namespace detail {

std::optional<std::wstring> ReadTextFile(const std::wstring& path)
{
    io::CFileReader reader;
    if (reader.Open(path) != 0 || reader.Size() > kMaxTextFile) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(reader.Size()), '\0');
    if (!bytes.empty() && !reader.ReadAt(0, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
            // A surrogate pair makes one character; a lone surrogate becomes U+FFFD.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                const uint32_t low =
                    static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
                if (low >= 0xDC00 && low < 0xE000) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            if (unit >= 0xD800 && unit < 0xE000) {
                unit = 0xFFFD;
            }
            text += static_cast<wchar_t>(unit);
        }
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    }
    return io::Utf8ToWide(bytes);
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

std::wstring Trim(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace detail

std::wstring GetPrivateProfileString(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& defaultValue, const std::wstring& iniPath)
{
    const auto text = detail::ReadTextFile(iniPath);
    if (!text) {
        return defaultValue;
    }
    bool inSection = false;
    for (const std::wstring& raw : detail::SplitLines(*text)) {
        const std::wstring line = detail::Trim(raw);
        if (line.empty() || line[0] == L';') {
            continue;
        }
        if (line[0] == L'[') {
            const auto close = line.find(L']');
            if (close != std::wstring::npos) {
                if (inSection) {
                    return defaultValue; // the first section of that name ended without the key
                }
                inSection = detail::EqualsNoCase(detail::Trim(line.substr(1, close - 1)), section);
            }
            continue;
        }
        const auto equals = line.find(L'=');
        if (!inSection || equals == std::wstring::npos) {
            continue;
        }
        if (!detail::EqualsNoCase(detail::Trim(line.substr(0, equals)), key)) {
            continue;
        }
        std::wstring value = detail::Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return defaultValue;
}

std::wstring ReadRegPos(const std::wstring& folder)
{
    return GetPrivateProfileString(L"SAVE", L"RegPos", L"Olvaris", folder + L"Setting.ini");
}

} // namespace clipwerk::win
