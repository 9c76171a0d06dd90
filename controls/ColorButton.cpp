#include "ColorButton.h"

#include "DrawHelpers.h"

#include <QPainter>

namespace clipwerk {

namespace {
constexpr int kFocusInset = 4;
} // namespace

CColorButton::CColorButton(ColorRef background, ColorRef text, ColorRef disabledText, ColorRef hoverText,
                           int frameStyle, QWidget* parent)
    : CLinkButton(background, text, disabledText, hoverText, parent), m_frameStyle(frameStyle)
{
}

void CColorButton::DrawItem(QPainter& painter, unsigned itemState, const QRect& rect)
{
    FillColorRect(painter, rect, m_background);
    const bool pressed = (itemState & kOdsSelected) != 0;
    DrawLabel(painter, itemState, pressed ? rect.translated(1, 1) : rect);
    DrawFrame(painter, itemState, rect);
}

void CColorButton::DrawFrame(QPainter& painter, unsigned itemState, const QRect& rect)
{
    const bool pressed = (itemState & kOdsSelected) != 0;
    const EdgeKind edge = pressed ? EdgeKind::Sunken : EdgeKind::Raised;
    if (m_frameStyle == 1) {
        if (m_hover) {
            DrawEdge(painter, rect, edge, palette());
        }
    } else if (m_frameStyle == 0) {
        DrawEdge(painter, rect, edge, palette());
    } else if (pressed) {
        DrawEdge(painter, rect, EdgeKind::Sunken, palette());
    }
    if (m_frameStyle == 0 && (itemState & kOdsFocus) != 0) {
        DrawInsetFocusRect(painter, rect, kFocusInset);
    }
}

} // namespace clipwerk
