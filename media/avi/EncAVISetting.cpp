#include "EncAVISetting.h"

#include <algorithm>

#include "io/Endian.h"
#include "win/IniFile.h"
#include "win/ModulePath.h"
#include "io/RiffFormats.h"
#include "win/Registry.h"

namespace clipwerk::media {

using namespace win;

CEncAVISetting::CEncAVISetting() : CEncAVISetting(ReadRegPos(GetModuleFolder())) {}

// A RegPos that is not one path component gives way to the default, as at start-up.
CEncAVISetting::CEncAVISetting(const std::wstring& regPos)
    : m_keyPath(SettingsKeyPath(IsValidSettingsFolderName(regPos) ? regPos : L"Olvaris", L"AviVideoSettings"))
{
    Load();
}

CEncAVISetting::~CEncAVISetting() { Save(); }

void CEncAVISetting::Load()
{
    CRegKey key;
    if (m_keyPath.empty() || !key.Open(m_keyPath)) {
        return; // every value keeps its default
    }
    m_keyFound = true;
    for (const wchar_t* name : {L"handler", L"AviCodec", L"AudioCodec"}) {
        CStored stored;
        if (key.QueryValue(name, stored.type, stored.data)) {
            m_stored[name] = stored;
        }
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (key.QueryValue(L"handler", type, data) && type == REG_DWORD && data.size() == 4) {
        handler = io::GetLE32(data.data());
    }
    if (key.QueryValue(L"AviCodec", type, data) && data.size() <= kMaxValueSize) {
        codecState = data;
    }
    if (key.QueryValue(L"AudioCodec", type, data) && data.size() <= kMaxValueSize) {
        audioCodec = data;
    }
}

void CEncAVISetting::Save() const
{
    std::map<std::wstring, CStored> values;
    if (codecState) {
        values[L"AviCodec"] = {REG_BINARY, *codecState};
    }
    if (audioCodec) {
        // The block is written as cbSize + 18 bytes, or as held when it is shorter than that.
        size_t size = audioCodec->size();
        io::WAVEFORMATEX fields;
        if (size >= io::kWaveFormatExSize && io::ParseWaveFormat(audioCodec->data(), size, fields)) {
            size = std::min(size, io::kWaveFormatExSize + fields.cbSize);
        }
        values[L"AudioCodec"] = {REG_BINARY, std::vector<uint8_t>(audioCodec->begin(), audioCodec->begin() + static_cast<std::ptrdiff_t>(size))};
    }
    uint8_t value[4];
    io::PutLE32(value, handler);
    values[L"handler"] = {REG_DWORD, std::vector<uint8_t>(value, value + 4)};
    const bool unchanged = m_keyFound && std::all_of(values.begin(), values.end(), [&](const auto& v) {
        const auto stored = m_stored.find(v.first);
        return stored != m_stored.end() && stored->second == v.second;
    });
    CRegKey key;
    if (unchanged || m_keyPath.empty() || !key.Create(m_keyPath)) {
        return; // a value that cannot be written is skipped
    }
    // In the order they were always written: the codec state, the sound codec, the handler.
    for (const wchar_t* name : {L"AviCodec", L"AudioCodec", L"handler"}) {
        if (const auto v = values.find(name); v != values.end()) {
            key.SetValue(name, v->second.type, v->second.data.data(), v->second.data.size());
        }
    }
}

} // namespace clipwerk::media
