#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Test-side reading of RIFF files, independent of the code under test: the top-level
// chunks of a file in order, with their bytes.
namespace avitest {

struct Chunk {
    std::string id;
    std::string data; // without the pad byte
};

struct RiffFile {
    std::string riffId; // "RIFF"
    uint32_t riffSize = 0;
    std::string form;   // "WAVE", "AVI "
    std::vector<Chunk> chunks;
    bool wellFormed = false; // sizes add up to the file's size exactly
    const Chunk* Find(const std::string& id) const
    {
        for (const auto& c : chunks) {
            if (c.id == id) {
                return &c;
            }
        }
        return nullptr;
    }
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
RiffFile ParseRiff(const std::string& bytes);
uint32_t Le32(const std::string& bytes, size_t at);
uint16_t Le16(const std::string& bytes, size_t at);

} // namespace avitest
