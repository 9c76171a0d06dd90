#pragma once

#include <cstdint>

// Colours as 0x00BBGGRR values: red in the low byte.
namespace clipwerk {

using ColorRef = uint32_t;

constexpr ColorRef MakeColorRef(uint8_t red, uint8_t green, uint8_t blue)
{
    return ColorRef{red} | (ColorRef{green} << 8) | (ColorRef{blue} << 16);
}
constexpr uint8_t RedOf(ColorRef c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(ColorRef c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(ColorRef c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// The dark shade of a background: 0x80 taken from each colour byte, each byte wrapping
// within 8 bits (0x10 becomes 0x90). Title text and panel text use it.
constexpr ColorRef DarkShadeOf(ColorRef background)
{
    return MakeColorRef(static_cast<uint8_t>(RedOf(background) - 0x80),
                        static_cast<uint8_t>(GreenOf(background) - 0x80),
                        static_cast<uint8_t>(BlueOf(background) - 0x80));
}

} // namespace clipwerk
