#include "core/ColorRef.h"

#include <gtest/gtest.h>

namespace clipwerk {
namespace {

TEST(ColorRef, DarkShadeTakes0x80FromEveryByteWrapping)
{
    EXPECT_EQ(DarkShadeOf(0x8080FF), 0x00007Fu);    // the AVI colour
    EXPECT_EQ(DarkShadeOf(0xFF8080), 0x7F0000u);    // the FLV colour
    EXPECT_EQ(DarkShadeOf(0xBFFF80), 0x3F7F00u);
    EXPECT_EQ(DarkShadeOf(0x101010), 0x909090u);    // bytes below 0x80 wrap
    EXPECT_EQ(MakeColorRef(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(RedOf(0x563412), 0x12);
    EXPECT_EQ(BlueOf(0x563412), 0x56);
}

} // namespace
} // namespace clipwerk
