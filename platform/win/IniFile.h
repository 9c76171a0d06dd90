#pragma once

#include <string>

// Reading of INI files ("private profiles"): [section] headers and key=value lines.
namespace clipwerk::win {

// The value of key in section of the INI file at iniPath, or defaultValue when the file,
// the section or the key is missing. Section and key names compare case-insensitively;
// blanks around keys and values are dropped, and one pair of matching quotes around a
// value is removed. Lines whose first non-blank character is ';' are comments. The file
// may be UTF-8 (with or without a byte-order mark) or UTF-16LE with a byte-order mark.
// The first occurrence of a section or key wins. The file is read afresh at every call.
std::wstring GetPrivateProfileString(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& defaultValue, const std::wstring& iniPath);

// Name of the per-user settings folder of the program: key "RegPos" of section "SAVE" in
// "Setting.ini" inside folder (which ends with a separator), default "Olvaris".
std::wstring ReadRegPos(const std::wstring& folder);

} // namespace clipwerk::win
