#include "DrawHelpers.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

namespace clipwerk {

QColor ToQColor(ColorRef color)
{
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

ColorRef ToColorRef(const QColor& color)
{
    return MakeColorRef(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                        static_cast<uint8_t>(color.blue()));
}

void FillColorRect(QPainter& painter, const QRect& rect, ColorRef color)
{
    painter.fillRect(rect, ToQColor(color));
}

void DrawColorText(QPainter& painter, const QString& text, const QRect& rect, int flags, ColorRef color,
                   const QFont* font)
{
    painter.save();
    if (font != nullptr) {
        painter.setFont(*font);
    }
    painter.setPen(ToQColor(color));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(rect, flags, text);
    painter.restore();
}

void DrawInsetFocusRect(QPainter& painter, const QRect& rect, int inset)
{
    const QRect r = rect.adjusted(inset, inset, -inset, -inset);
    if (r.width() <= 0 || r.height() <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 0, Qt::DotLine);   // cosmetic: one device pixel
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // An aliased one-pixel outline covers x .. x + w - 1.
    painter.drawRect(r.x(), r.y(), r.width() - 1, r.height() - 1);
    painter.restore();
}

CEdgeColors EdgeColors(EdgeKind kind, const QPalette& palette)
{
    const QColor light = palette.color(QPalette::Midlight);
    const QColor highlight = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor darkShadow = palette.color(QPalette::Shadow);
    if (kind == EdgeKind::Raised) {
        return {light, darkShadow, highlight, shadow};
    }
    return {shadow, highlight, darkShadow, light};
}

void DrawEdge(QPainter& painter, const QRect& rect, EdgeKind kind, const QPalette& palette)
{
    if (rect.width() < 2 || rect.height() < 2) {
        return;
    }
    const CEdgeColors colors = EdgeColors(kind, palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    auto frame = [&painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        const int l = r.left();
        const int t = r.top();
        const int rr = r.left() + r.width() - 1;
        const int b = r.top() + r.height() - 1;
        painter.fillRect(QRect(l, t, r.width(), 1), topLeft);            // top
        painter.fillRect(QRect(l, t, 1, r.height()), topLeft);           // left
        painter.fillRect(QRect(l, b, r.width(), 1), bottomRight);        // bottom
        painter.fillRect(QRect(rr, t, 1, r.height()), bottomRight);      // right
    };
    frame(rect, colors.outerTopLeft, colors.outerBottomRight);
    if (rect.width() > 2 && rect.height() > 2) {
        frame(rect.adjusted(1, 1, -1, -1), colors.innerTopLeft, colors.innerBottomRight);
    }
    painter.restore();
}

} // namespace clipwerk
