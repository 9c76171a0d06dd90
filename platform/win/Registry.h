#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The per-user settings store. Keys are paths under the current user such as
// "Software\Olvaris\AviVideoSettings"; the first component must be "Software" and the
// second (the program's settings folder name) becomes one folder:
//   $XDG_CONFIG_HOME/<name>/registry.ini   (XDG_CONFIG_HOME defaults to ~/.config)
// Inside, each key is an INI section named by its full path and each value one line:
//   handler=dword:20424944       32-bit value, eight hex digits
//   AviCodec=hex:0a,ff,00        bytes, hex pairs
//   Title=sz:text                text, UTF-8
// A settings folder name that is empty, "." or "..", or holds '/', '\' or a control
// character is refused: such a key can be neither opened nor created, so reads give the
// callers' defaults and writes are skipped.
namespace clipwerk::win {

enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

// Whether name can be the settings folder component of a key path (see above).
bool IsValidSettingsFolderName(const std::wstring& name);
// "Software\<folderName>\<subKey>", or empty when folderName is refused, so that a name
// holding '\' cannot reach a different key.
std::wstring SettingsKeyPath(const std::wstring& folderName, const std::wstring& subKey);

class CRegKey {
public:
    CRegKey() = default;

    // Opens an existing key; false when it does not exist or its path is refused.
    bool Open(const std::wstring& keyPath);
    // Opens the key, creating it (and the settings file) when missing.
    bool Create(const std::wstring& keyPath);
    void Close();
    bool IsOpen() const { return !m_file.empty(); }

    // A value's type and bytes (REG_DWORD: four bytes, little-endian); false when the key
    // is not open or the value is missing. Value names compare case-insensitively.
    bool QueryValue(const std::wstring& name, uint32_t& type, std::vector<uint8_t>& data) const;
    // Writes or replaces a value; the file is rewritten through a temporary file and a
    // rename, so a failed write leaves the previous file intact.
    bool SetValue(const std::wstring& name, uint32_t type, const void* data, size_t size);

    // The settings file that holds keyPath; empty when the path is refused or no
    // configuration folder is known.
    static std::wstring FileFor(const std::wstring& keyPath);

private:
    std::wstring m_file;
    std::wstring m_section;
};

} // namespace clipwerk::win
