#include "Palette.h"

#include "io/Endian.h"
#include "io/RiffFormats.h"

#include <algorithm>

namespace clipwerk::avifile {

namespace {

struct Table {
    size_t offset = 0;   // where the table starts in the format block
    size_t entries = 0;  // entries the format says its table holds
    size_t most = 0;     // entries the pixels can index
};

bool TableOf(const uint8_t* format, size_t size, Table& table)
{
    io::BITMAPINFOHEADER bih;
    if (!io::ParseBitmapInfoHeader(format, size, bih) || bih.biBitCount == 0 || bih.biBitCount > 8) {
        return false;
    }
    // The table follows the header, whose size the header gives.
    table.offset = bih.biSize >= io::kBitmapInfoHeaderSize && bih.biSize <= size ? bih.biSize : io::kBitmapInfoHeaderSize;
    table.most = size_t{1} << bih.biBitCount;
    table.entries = bih.biClrUsed != 0 ? std::min<size_t>(bih.biClrUsed, table.most) : table.most;
    return true;
}

} // namespace

bool IsPalettised(const uint8_t* format, size_t size)
{
    Table table;
    return TableOf(format, size, table);
}

std::vector<uint32_t> PaletteOf(const std::vector<uint8_t>& format)
{
    Table table;
    std::vector<uint32_t> palette;
    if (!TableOf(format.data(), format.size(), table)) {
        return palette;
    }
    // A block shorter than its table holds the entries that are there.
    const size_t stored = std::min(table.entries, (format.size() - table.offset) / 4);
    palette.assign(table.most, 0);
    for (size_t i = 0; i < stored; ++i) {
        const uint8_t* q = format.data() + table.offset + 4 * i;
        palette[i] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
    }
    return palette;
}

bool ApplyPaletteChange(std::vector<uint8_t>& format, const uint8_t* change, size_t size)
{
    Table table;
    if (change == nullptr || size < kPaletteChangeHeaderBytes || !TableOf(format.data(), format.size(), table)) {
        return false;
    }
    const size_t first = change[0];
    const size_t count = change[1] == 0 ? 256 : change[1];
    const size_t given = std::min(count, (size - kPaletteChangeHeaderBytes) / 4);
    const size_t end = std::min(first + given, table.most);
    if (end <= first) {
        return true; // nothing the pixels can reach
    }
    const size_t stored = (format.size() - table.offset) / 4;
    const size_t entries = std::max(table.entries, end);
    if (entries > stored) {
        format.resize(table.offset + 4 * entries, 0);
    }
    if (entries > table.entries) {
        io::PutLE32(format.data() + 32, static_cast<uint32_t>(entries)); // biClrUsed
    }
    for (size_t i = first; i < end; ++i) {
        const uint8_t* pe = change + kPaletteChangeHeaderBytes + 4 * (i - first);
        uint8_t* q = format.data() + table.offset + 4 * i;
        q[0] = pe[2]; // an RGBQUAD is blue, green, red; a PALETTEENTRY red, green, blue
        q[1] = pe[1];
        q[2] = pe[0];
        q[3] = 0;
    }
    return true;
}

bool SetsWholePalette(const std::vector<uint8_t>& format, const uint8_t* change, size_t size)
{
    Table table;
    if (change == nullptr || size < kPaletteChangeHeaderBytes || !TableOf(format.data(), format.size(), table)) {
        return false;
    }
    const size_t count = change[1] == 0 ? 256 : change[1];
    return change[0] == 0 && std::min(count, (size - kPaletteChangeHeaderBytes) / 4) >= table.most;
}

std::vector<uint8_t> PaletteChangeFor(const std::vector<uint8_t>& format)
{
    const std::vector<uint32_t> palette = PaletteOf(format);
    std::vector<uint8_t> change;
    if (palette.empty()) {
        return change;
    }
    change.resize(kPaletteChangeHeaderBytes + 4 * palette.size(), 0);
    change[0] = 0;
    change[1] = static_cast<uint8_t>(palette.size() & 0xFF); // 256 entries are written as 0
    for (size_t i = 0; i < palette.size(); ++i) {
        uint8_t* pe = change.data() + kPaletteChangeHeaderBytes + 4 * i;
        pe[0] = static_cast<uint8_t>(palette[i] >> 16);
        pe[1] = static_cast<uint8_t>(palette[i] >> 8);
        pe[2] = static_cast<uint8_t>(palette[i]);
    }
    return change;
}

} // namespace clipwerk::avifile
