#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clipwerk::media {

// The codec settings every AVI writer carries, kept in the per-user settings store under
// "Software\<RegPos>\AviVideoSettings": loaded on construction, saved on destruction.
// Nothing in this program compresses, so the values only pass through.
class CEncAVISetting {
public:
    // RegPos from "Setting.ini" beside the program (default "Olvaris"). A RegPos that is
    // not a single path component ("..", holding '/' or '\', …) is replaced by "Olvaris".
    CEncAVISetting();
    explicit CEncAVISetting(const std::wstring& regPos);
    virtual ~CEncAVISetting();
    CEncAVISetting(const CEncAVISetting&) = delete;
    CEncAVISetting& operator=(const CEncAVISetting&) = delete;

    // Values larger than this read as absent.
    static constexpr size_t kMaxValueSize = 4096;
    // "DIB ": the bytes D, I, B and a blank.
    static constexpr uint32_t kDefaultHandler = 0x20424944;

    uint32_t handler = kDefaultHandler;            // "handler", a 32-bit value
    std::optional<std::vector<uint8_t>> codecState; // "AviCodec", bytes
    std::optional<std::vector<uint8_t>> audioCodec; // "AudioCodec", a WAVEFORMATEX block

    const std::wstring& KeyPath() const { return m_keyPath; }

private:
    struct CStored {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        bool operator==(const CStored&) const = default;
    };

    void Load();
    void Save() const;

    std::wstring m_keyPath;
    // The values as the store held them at Load: a save that would write the same again is
    // left out (the store is a file rewritten and synced whole, once for every output).
    bool m_keyFound = false;
    std::map<std::wstring, CStored> m_stored;
};

} // namespace clipwerk::media
