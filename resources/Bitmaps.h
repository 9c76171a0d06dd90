#pragma once

#include <QImage>

// The program's bitmaps and icons, drawn as pixel art so that they stay crisp at their
// natural size. Bitmaps use the grey 0x808080 as their transparent colour (the caption
// buttons draw them over the panel colour); icons carry an alpha channel.
namespace clipwerk::res {

constexpr int kBmpClose = 134;
constexpr int kBmpTitle = 135;
constexpr int kBmpMinimise = 136;
constexpr int kBmpHelp = 138;
constexpr int kBmpAbout = 139;
constexpr int kIconProgram = 128;
constexpr int kIconOk = 41001;

constexpr unsigned kTransparentGrey = 0x808080;   // as an RGB value; the same in COLORREF

// The bitmap with this ID (RGB32), or a null image for an unknown ID.
QImage LoadBitmapImage(int id);
// The icon with this ID (ARGB32, 32 x 32), or a null image for an unknown ID.
QImage LoadIconImage(int id);

} // namespace clipwerk::res
