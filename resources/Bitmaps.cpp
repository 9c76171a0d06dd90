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

QImage OkIcon(qreal scale = 1.0)
{
    const int side = qRound(32 * scale);
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 32.0, side / 32.0);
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

// The vector forms, on the 16-unit grid of the pixel art (a unit is one pixel at scale 1).
const QColor kInk(0x26, 0x26, 0x2e);

void DrawRoundSign(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QRectF(0.1, 0.6, 15.8, 14.8));
}

void DrawAbout(QPainter& p)
{
    DrawRoundSign(p);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.5, 4.1), 1.15, 1.15);
    QPainterPath i;
    i.moveTo(6.2, 6.3);
    i.lineTo(9.0, 6.3);
    i.lineTo(9.0, 11.0);
    i.lineTo(10.0, 11.0);
    i.lineTo(10.0, 12.2);
    i.lineTo(6.2, 12.2);
    i.lineTo(6.2, 11.0);
    i.lineTo(7.2, 11.0);
    i.lineTo(7.2, 7.4);
    i.lineTo(6.2, 7.4);
    i.closeSubpath();
    p.drawPath(i);
}

void DrawHelp(QPainter& p)
{
    DrawRoundSign(p);
    QPen pen(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(5.4, 5.9);
    q.cubicTo(5.4, 2.9, 10.6, 2.9, 10.6, 5.9);
    q.cubicTo(10.6, 7.6, 8.0, 7.9, 8.0, 9.9);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.0, 12.2), 1.1, 1.1);
}

void DrawMinimise(QPainter& p) { p.fillRect(QRectF(3, 10, 10, 3), kInk); }

void DrawClose(QPainter& p)
{
    QPen pen(kInk, 2.4, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(2.6, 2.6), QPointF(13.4, 13.4));
    p.drawLine(QPointF(13.4, 2.6), QPointF(2.6, 13.4));
}

// A frame of film: perforated strips above and below a small landscape.
void DrawTitle(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(1, 2, 14, 13), kInk);
    for (int k = 0; k < 5; ++k) {
        const qreal x = 2.15 + 3 * k;
        p.fillRect(QRectF(x, 3.15, 0.7, 0.7), Qt::white);
        p.fillRect(QRectF(x, 13.15, 0.7, 0.7), Qt::white);
    }
    const QRectF picture(2, 5, 12, 7);
    p.fillRect(picture, QColor(0x2f, 0x6f, 0xc8));
    p.save();
    p.setClipRect(picture);
    p.setBrush(QColor(0xff, 0xd2, 0x3c));
    p.drawEllipse(QPointF(12.9, 5.9), 1.2, 1.2);
    p.setBrush(QColor(0x3e, 0xa0, 0x4a));
    QPainterPath hills;
    hills.moveTo(2, 12);
    hills.lineTo(2, 11);
    hills.quadTo(4.5, 7.2, 8.0, 11.0);
    hills.quadTo(10.5, 8.2, 14, 11.0);
    hills.lineTo(14, 12);
    hills.closeSubpath();
    p.drawPath(hills);
    p.restore();
}

using Drawing = void (*)(QPainter&);

Drawing VectorFormOf(int id)
{
    switch (id) {
    case kBmpClose: return &DrawClose;
    case kBmpTitle: return &DrawTitle;
    case kBmpMinimise: return &DrawMinimise;
    case kBmpHelp: return &DrawHelp;
    case kBmpAbout: return &DrawAbout;
    default: return nullptr;
    }
}

// side x side pixels of a drawing on the 16-unit grid.
QImage Render(Drawing draw, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 16.0, side / 16.0);
    draw(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QImage RenderBitmapImage(int id, qreal scale)
{
    if (scale <= 1.0) {
        return WithAlpha(LoadBitmapImage(id));
    }
    const Drawing draw = VectorFormOf(id);
    if (draw == nullptr) {
        return {};
    }
    QImage image = Render(draw, qRound(16 * scale));
    image.setDevicePixelRatio(scale);
    return image;
}

QImage RenderIconImage(int id, qreal scale)
{
    QImage image;
    if (id == kIconProgram) {
        image = Render(&DrawTitle, qRound(32 * scale));
    } else if (id == kIconOk) {
        image = OkIcon(scale);
    } else {
        return {};
    }
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon MakeIcon(int id)
{
    QIcon icon;
    for (qreal scale : {1.0, 1.5, 2.0, 3.0, 4.0, 8.0}) {
        QImage image = RenderIconImage(id, scale);
        if (image.isNull()) {
            return {};
        }
        // The icon matches by pixel size: each size is one entry of its own.
        image.setDevicePixelRatio(1.0);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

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
        // The film frame of the title bitmap, drawn at the icon's own size.
        return Render(&DrawTitle, 32);
    case kIconOk: return OkIcon();
    default: return {};
    }
}

} // namespace clipwerk::res
