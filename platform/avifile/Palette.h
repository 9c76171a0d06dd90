#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Palettes of video of 8 bits or fewer a pixel. The stream format (a BITMAPINFOHEADER)
// carries the palette the stream starts with: an RGBQUAD table (blue, green, red, 0) right
// after the header, biClrUsed entries or, when that is 0, 1 << biBitCount. A stream whose
// palette changes during play stores "##pc" chunks before the frames they apply to, each an
// AVIPALCHANGE: the first entry changed, the number of entries (0 = 256), a reserved word,
// then one PALETTEENTRY (red, green, blue, flags) per entry.
namespace clipwerk::avifile {

// The smallest and largest AVIPALCHANGE: the four header bytes, then up to 256 entries.
constexpr size_t kPaletteChangeHeaderBytes = 4;
constexpr size_t kMaxPaletteChangeBytes = kPaletteChangeHeaderBytes + 4 * 256;

// Whether the format is of a video whose pixels index a palette (1 to 8 bits a pixel).
bool IsPalettised(const uint8_t* format, size_t size);
// The palette of the format as 0x00RRGGBB values, one for each of the 1 << biBitCount
// entries the pixels can index: those its table gives, then black, which is what decoders
// take for entries a table leaves out. Empty for a format without a palette.
std::vector<uint32_t> PaletteOf(const std::vector<uint8_t>& format);
// Applies one AVIPALCHANGE to the table of the format, growing the table (and biClrUsed)
// when the change reaches entries past it; entries beyond what the pixels can index are
// ignored. False, and the format unchanged, when the format has no palette or the change
// is shorter than its header.
bool ApplyPaletteChange(std::vector<uint8_t>& format, const uint8_t* change, size_t size);
// Whether a change of size bytes sets every entry the pixels of the format can index, so
// that the palette after it owes nothing to the changes before it. Only the change's
// header (its first four bytes) is read.
bool SetsWholePalette(const std::vector<uint8_t>& format, const uint8_t* change, size_t size);
// The AVIPALCHANGE that sets every entry of PaletteOf(format) (empty when it has none).
std::vector<uint8_t> PaletteChangeFor(const std::vector<uint8_t>& format);

} // namespace clipwerk::avifile
