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
    CRegKey key;
    if (m_keyPath.empty() || !key.Create(m_keyPath)) {
        return; // a value that cannot be written is skipped
    }
    if (codecState) {
        key.SetValue(L"AviCodec", REG_BINARY, codecState->data(), codecState->size());
    }
    if (audioCodec) {
        // The block is written as cbSize + 18 bytes, or as held when it is shorter than that.
        size_t size = audioCodec->size();
        io::WAVEFORMATEX fields;
        if (size >= io::kWaveFormatExSize && io::ParseWaveFormat(audioCodec->data(), size, fields)) {
            size = std::min(size, io::kWaveFormatExSize + fields.cbSize);
        }
        key.SetValue(L"AudioCodec", REG_BINARY, audioCodec->data(), size);
    }
    uint8_t value[4];
    io::PutLE32(value, handler);
    key.SetValue(L"handler", REG_DWORD, value, sizeof value);
}

} // namespace clipwerk::media
