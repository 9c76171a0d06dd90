#include "Registry.h"

#include "io/Endian.h"
#include "io/FileIo.h"
#include "TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace clipwerk::win {

namespace {

struct Value {
    std::wstring name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Section {
    std::wstring name;
    std::vector<Value> values;
};

using Store = std::vector<Section>;

bool IsNameChar(wchar_t c) { return c >= 0x20 && c != 0x7F; }

} // namespace

bool IsValidSettingsFolderName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") {
        return false;
    }
    for (wchar_t c : name) {
        if (!IsNameChar(c) || c == L'/' || c == L'\\') {
            return false;
        }
    }
    return true;
}

std::wstring SettingsKeyPath(const std::wstring& folderName, const std::wstring& subKey)
{
    if (!IsValidSettingsFolderName(folderName)) {
        return {};
    }
    return L"Software\\" + folderName + L"\\" + subKey;
}

namespace {

// Components of a key path; nothing when a component could not be written back as a
// section header.
std::optional<std::vector<std::wstring>> SplitKey(const std::wstring& keyPath)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= keyPath.size()) {
        size_t end = keyPath.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = keyPath.size();
        }
        parts.push_back(keyPath.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& part : parts) {
        if (part.empty()) {
            return std::nullopt;
        }
        for (wchar_t c : part) {
            if (!IsNameChar(c) || c == L'[' || c == L']') {
                return std::nullopt;
            }
        }
    }
    return parts;
}

std::wstring ConfigRoot()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return io::Utf8ToWide(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return io::Utf8ToWide(home) + L"/.config";
    }
    return {};
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

std::optional<Value> ParseValue(const std::wstring& name, const std::wstring& text)
{
    Value value{name, REG_NONE, {}};
    if (text.rfind(L"dword:", 0) == 0) {
        const std::wstring digits = text.substr(6);
        if (digits.size() != 8) {
            return std::nullopt;
        }
        uint32_t v = 0;
        for (wchar_t c : digits) {
            const int d = HexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        value.type = REG_DWORD;
        value.data.resize(4);
        io::PutLE32(value.data.data(), v);
        return value;
    }
    if (text.rfind(L"hex:", 0) == 0) {
        value.type = REG_BINARY;
        const std::wstring body = text.substr(4);
        size_t i = 0;
        while (i < body.size()) {
            if (i + 2 > body.size()) {
                return std::nullopt;
            }
            const int hi = HexDigit(body[i]);
            const int lo = HexDigit(body[i + 1]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            value.data.push_back(static_cast<uint8_t>((hi << 4) | lo));
            i += 2;
            if (i < body.size()) {
                if (body[i] != L',' || i + 1 == body.size()) {
                    return std::nullopt;
                }
                ++i;
            }
        }
        return value;
    }
    if (text.rfind(L"sz:", 0) == 0) {
        value.type = REG_SZ;
        const std::string utf8 = io::WideToUtf8(text.substr(3));
        value.data.assign(utf8.begin(), utf8.end());
        return value;
    }
    return std::nullopt;
}

std::wstring FormatValue(const Value& value)
{
    static const wchar_t* kHex = L"0123456789abcdef";
    std::wstring out = value.name + L"=";
    if (value.type == REG_DWORD && value.data.size() == 4) {
        const uint32_t v = io::GetLE32(value.data.data());
        out += L"dword:";
        for (int shift = 28; shift >= 0; shift -= 4) {
            out += kHex[(v >> shift) & 0xF];
        }
    } else if (value.type == REG_SZ) {
        out += L"sz:" + io::Utf8ToWide(std::string(value.data.begin(), value.data.end()));
    } else {
        out += L"hex:";
        for (size_t i = 0; i < value.data.size(); ++i) {
            if (i > 0) {
                out += L',';
            }
            out += kHex[value.data[i] >> 4];
            out += kHex[value.data[i] & 0xF];
        }
    }
    return out;
}

// Lines that do not parse are dropped: the file is ours and rewritten on every change.
Store Parse(const std::wstring& text)
{
    Store store;
    Section* current = nullptr;
    for (const std::wstring& raw : detail::SplitLines(text)) {
        const std::wstring line = detail::Trim(raw);
        if (line.empty() || line[0] == L';') {
            continue;
        }
        if (line.front() == L'[' && line.back() == L']') {
            const std::wstring name = line.substr(1, line.size() - 2);
            current = nullptr;
            for (auto& section : store) {
                if (detail::EqualsNoCase(section.name, name)) {
                    current = &section;
                }
            }
            if (current == nullptr) {
                store.push_back({name, {}});
                current = &store.back();
            }
            continue;
        }
        const auto equals = line.find(L'=');
        if (current == nullptr || equals == std::wstring::npos || equals == 0) {
            continue;
        }
        auto value = ParseValue(line.substr(0, equals), line.substr(equals + 1));
        if (!value) {
            continue;
        }
        bool replaced = false;
        for (auto& existing : current->values) {
            if (detail::EqualsNoCase(existing.name, value->name)) {
                existing = *value;
                replaced = true;
            }
        }
        if (!replaced) {
            current->values.push_back(std::move(*value));
        }
    }
    return store;
}

// The store as on disk: empty when the file does not exist yet; nothing when it exists
// but cannot be read (then it must not be overwritten).
std::optional<Store> Load(const std::wstring& file)
{
    std::error_code error;
    const std::filesystem::path path(io::WideToUtf8(file));
    if (!std::filesystem::exists(path, error)) {
        return error ? std::nullopt : std::optional<Store>(Store{});
    }
    const auto text = detail::ReadTextFile(file);
    if (!text) {
        return std::nullopt;
    }
    return Parse(*text);
}

bool Save(const std::wstring& file, const Store& store)
{
    std::wstring text;
    for (const auto& section : store) {
        text += L"[" + section.name + L"]\n";
        for (const auto& value : section.values) {
            text += FormatValue(value) + L"\n";
        }
        text += L"\n";
    }
    const std::string bytes = io::WideToUtf8(text);
    const std::filesystem::path path(io::WideToUtf8(file));
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return false;
    }
    // The writer works beside the file and replaces it only when the new text is complete,
    // so a full disk never leaves half the settings.
    io::CFileWriter writer;
    if (writer.Create(file, safeout::Replace::Always) != 0) {
        return false;
    }
    if (!writer.Write(bytes.data(), bytes.size())) {
        writer.Discard();
        return false;
    }
    return writer.Close() == 0;
}

Section* Find(Store& store, const std::wstring& name)
{
    for (auto& section : store) {
        if (detail::EqualsNoCase(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

} // namespace

std::wstring CRegKey::FileFor(const std::wstring& keyPath)
{
    const auto parts = SplitKey(keyPath);
    if (!parts || parts->size() < 2 || !detail::EqualsNoCase((*parts)[0], L"Software") ||
        !IsValidSettingsFolderName((*parts)[1])) {
        return {};
    }
    const std::wstring root = ConfigRoot();
    if (root.empty()) {
        return {};
    }
    return root + L"/" + (*parts)[1] + L"/registry.ini";
}

bool CRegKey::Open(const std::wstring& keyPath)
{
    Close();
    const std::wstring file = FileFor(keyPath);
    if (file.empty()) {
        return false;
    }
    auto store = Load(file);
    if (!store || Find(*store, keyPath) == nullptr) {
        return false;
    }
    m_file = file;
    m_section = keyPath;
    return true;
}

bool CRegKey::Create(const std::wstring& keyPath)
{
    if (Open(keyPath)) {
        return true;
    }
    const std::wstring file = FileFor(keyPath);
    if (file.empty()) {
        return false;
    }
    auto store = Load(file);
    if (!store) {
        return false;
    }
    store->push_back({keyPath, {}});
    if (!Save(file, *store)) {
        return false;
    }
    m_file = file;
    m_section = keyPath;
    return true;
}

void CRegKey::Close()
{
    m_file.clear();
    m_section.clear();
}

bool CRegKey::QueryValue(const std::wstring& name, uint32_t& type, std::vector<uint8_t>& data) const
{
    if (!IsOpen()) {
        return false;
    }
    auto store = Load(m_file);
    Section* section = store ? Find(*store, m_section) : nullptr;
    if (section == nullptr) {
        return false;
    }
    for (const auto& value : section->values) {
        if (detail::EqualsNoCase(value.name, name)) {
            type = value.type;
            data = value.data;
            return true;
        }
    }
    return false;
}

bool CRegKey::SetValue(const std::wstring& name, uint32_t type, const void* data, size_t size)
{
    if (!IsOpen() || name.empty() || name.find_first_of(L"=[]") != std::wstring::npos) {
        return false;
    }
    for (wchar_t c : name) {
        if (!IsNameChar(c)) {
            return false;
        }
    }
    if ((type == REG_DWORD && size != 4) || (type != REG_DWORD && type != REG_BINARY && type != REG_SZ)) {
        return false;
    }
    auto store = Load(m_file);
    if (!store) {
        return false;
    }
    Section* section = Find(*store, m_section);
    if (section == nullptr) {
        store->push_back({m_section, {}});
        section = &store->back();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    Value value{name, type, std::vector<uint8_t>(bytes, bytes + size)};
    if (type == REG_SZ && std::any_of(value.data.begin(), value.data.end(), [](uint8_t b) { return b == '\n' || b == '\r'; })) {
        return false; // one value, one line
    }
    bool replaced = false;
    for (auto& existing : section->values) {
        if (detail::EqualsNoCase(existing.name, name)) {
            existing = value;
            replaced = true;
        }
    }
    if (!replaced) {
        section->values.push_back(std::move(value));
    }
    return Save(m_file, *store);
}

} // namespace clipwerk::win
