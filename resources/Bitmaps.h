#pragma once

#include <QIcon>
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

// The same pictures for a screen of scale 1.5, 2 or more: drawn from their vector form at
// that scale (never enlarged from the 16-pixel art), ARGB32 with a transparent background
// in place of the grey, the scale set as the image's device pixel ratio. Scale 1 gives the
// pixel art.
QImage RenderBitmapImage(int id, qreal scale);
QImage RenderIconImage(int id, qreal scale);
// The scales for which the program carries pictures: ":/bitmaps/<id>@<suffix>.png".
struct CScaleVariant {
    qreal scale;
    const char* suffix;   // "1.5x"
};
inline constexpr CScaleVariant kScaleVariants[] = {{1.5, "1.5x"}, {2.0, "2x"}};
// The icon at every size a window or button asks for, each drawn at its own size.
QIcon MakeIcon(int id);

} // namespace clipwerk::res
