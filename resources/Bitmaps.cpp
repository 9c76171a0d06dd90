#include "Bitmaps.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace clipwerk::res {
namespace {

// One character per pixel; '.' is the transparent grey.
QRgb PaletteColour(char c)
{
    switch (c) {
    case '#': return qRgb(0x26, 0x26, 0x2e);   // ink
    case 'w': return qRgb(0xff, 0xff, 0xff);
    case 'b': return qRgb(0x2f, 0x6f, 0xc8);   // sky of the film frame
    case 'g': return qRgb(0x3e, 0xa0, 0x4a);   // hill
    case 'y': return qRgb(0xff, 0xd2, 0x3c);   // sun
    default: return qRgb(0x80, 0x80, 0x80);
    }
}

QImage FromPixelArt(const char* const* rows, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        const char* row = rows[y];
        const int n = static_cast<int>(std::strlen(row));
        for (int x = 0; x < size; ++x) {
            image.setPixel(x, y, PaletteColour(x < n ? row[x] : '.'));
        }
    }
    return image;
}

constexpr const char* kAbout[16] = {
    "................",
    ".....######.....",
    "...##########...",
    "..######ww####..",
    ".#######ww#####.",
    ".##############.",
    "######www#######",
    "#######ww#######",
    "#######ww#######",
    "#######ww#######",
    ".######ww######.",
    ".#####wwww#####.",
    "..############..",
    "...##########...",
    ".....######.....",
    "................",
};

constexpr const char* kHelp[16] = {
    "................",
    ".....######.....",
    "...##########...",
    "..####wwww####..",
    ".####ww##ww####.",
    ".#########ww###.",
    "#########ww#####",
    "########ww######",
    "#######ww#######",
    "#######ww#######",
    ".##############.",
    ".######ww######.",
    "..#####ww#####..",
    "...##########...",
    ".....######.....",
    "................",
};

constexpr const char* kMinimise[16] = {
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "...##########...",
    "...##########...",
    "...##########...",
    "................",
    "................",
    "................",
};

constexpr const char* kClose[16] = {
    "................",
    "................",
    "..##........##..",
    "..###......###..",
    "...###....###...",
    "....###..###....",
    ".....######.....",
    "......####......",
    "......####......",
    ".....######.....",
    "....###..###....",
    "...###....###...",
    "..###......###..",
    "..##........##..",
    "................",
    "................",
};

// A frame of film: perforated strips above and below a small landscape.
constexpr const char* kTitle[16] = {
    "................",
    "................",
    ".##############.",
    ".#w##w##w##w##w.",
    ".##############.",
    ".#bbbbbbbbbbyy#.",
    ".#bbbbbbbbbbyy#.",
    ".#bbbbbbbbbbbb#.",
    ".#bbbbgbbbbbbb#.",
    ".#bbbgggbbbgbb#.",
    ".#bbgggggbgggb#.",
    ".#gggggggggggg#.",
    ".##############.",
    ".#w##w##w##w##w.",
    ".##############.",
    "................",
};

QImage WithAlpha(const QImage& rgb)
{
    QImage out = rgb.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            if ((out.pixel(x, y) & 0xffffff) == kTransparentGrey) {
                out.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
    }
    return out;
}

QImage OkIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3e, 0xa0, 0x4a));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    QPen pen(Qt::white, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath tick;
    tick.moveTo(9, 16.5);
    tick.lineTo(14, 21.5);
    tick.lineTo(23, 11);
    p.drawPath(tick);
    return image;
}

} // namespace

QImage LoadBitmapImage(int id)
{
    switch (id) {
    case kBmpClose: return FromPixelArt(kClose, 16);
    case kBmpTitle: return FromPixelArt(kTitle, 16);
    case kBmpMinimise: return FromPixelArt(kMinimise, 16);
    case kBmpHelp: return FromPixelArt(kHelp, 16);
    case kBmpAbout: return FromPixelArt(kAbout, 16);
    default: return {};
    }
}

QImage LoadIconImage(int id)
{
    switch (id) {
    case kIconProgram:
        // The title bitmap at twice its size, pixel for pixel.
        return WithAlpha(FromPixelArt(kTitle, 16)).scaled(32, 32, Qt::IgnoreAspectRatio,
                                                           Qt::FastTransformation);
    case kIconOk: return OkIcon();
    default: return {};
    }
}

} // namespace clipwerk::res
