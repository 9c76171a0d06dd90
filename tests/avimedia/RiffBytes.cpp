#include "RiffBytes.h"

#include <fstream>
#include <iterator>

namespace avitest {

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
    }
    return v;
}

uint16_t Le16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | (static_cast<uint8_t>(bytes.at(at + 1)) << 8));
}

RiffFile ParseRiff(const std::string& bytes)
{
    RiffFile file;
    if (bytes.size() < 12) {
        return file;
    }
    file.riffId = bytes.substr(0, 4);
    file.riffSize = Le32(bytes, 4);
    file.form = bytes.substr(8, 4);
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = Le32(bytes, pos + 4);
        if (pos + 8 + size > bytes.size()) {
            return file;
        }
        file.chunks.push_back({bytes.substr(pos, 4), bytes.substr(pos + 8, size)});
        pos += 8 + size + (size & 1);
    }
    file.wellFormed = pos == bytes.size() && file.riffSize + 8ull == bytes.size();
    return file;
}

} // namespace avitest
