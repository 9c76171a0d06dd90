#pragma once

#include "core/ColorRef.h"

#include <QColor>
#include <QRect>
#include <QString>

class QFont;
class QPainter;
class QPalette;

// The small drawing functions every owner-drawn control of the program shares.
namespace clipwerk {

// The state of an owner-drawn item, as bit flags.
enum ItemStateFlag : unsigned {
    kOdsSelected = 0x1,    // pressed button, selected list item
    kOdsDisabled = 0x4,
    kOdsFocus = 0x10,
};

QColor ToQColor(ColorRef color);
ColorRef ToColorRef(const QColor& color);

// Fills the rectangle with a solid colour.
void FillColorRect(QPainter& painter, const QRect& rect, ColorRef color);

// Draws text in the rectangle with Qt alignment flags (Qt::TextSingleLine keeps it on one
// line), in the given colour and optional font, on a transparent background; the painter's
// pen and font are as before afterwards.
void DrawColorText(QPainter& painter, const QString& text, const QRect& rect, int flags, ColorRef color,
                   const QFont* font = nullptr);

// A dotted focus rectangle inset by the given number of pixels on every side.
void DrawInsetFocusRect(QPainter& painter, const QRect& rect, int inset);

// The two-pixel 3-D edges of buttons, drawn on all four sides.
enum class EdgeKind { Raised, Sunken };
void DrawEdge(QPainter& painter, const QRect& rect, EdgeKind kind, const QPalette& palette);

// Where the edges take their colours: outer top-left, outer bottom-right, inner top-left,
// inner bottom-right.
struct CEdgeColors {
    QColor outerTopLeft;
    QColor outerBottomRight;
    QColor innerTopLeft;
    QColor innerBottomRight;
};
CEdgeColors EdgeColors(EdgeKind kind, const QPalette& palette);

} // namespace clipwerk
