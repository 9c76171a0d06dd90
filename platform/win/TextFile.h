#pragma once

#include <optional>
#include <string>
#include <vector>

// Small text files of this folder (INI files, the settings store): whole-file reads with a
// size cap, line splitting and the comparisons that INI names use.
namespace clipwerk::win::detail {

// Settings files are a few hundred bytes; anything far larger is not one of ours.
inline constexpr long long kMaxTextFile = 1 << 20;

// The decoded text, or nothing when the file is missing, unreadable or too large.
std::optional<std::wstring> ReadTextFile(const std::wstring& path);
std::vector<std::wstring> SplitLines(const std::wstring& text);
std::wstring Trim(const std::wstring& text);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

} // namespace clipwerk::win::detail
