#include "IconButton.h"

#include "DrawHelpers.h"

#include <QPainter>

namespace clipwerk {

CIconButton::CIconButton(const QIcon& icon, const QIcon& disabledIcon, ColorRef background, ColorRef text,
                         ColorRef disabledText, ColorRef hoverText, int frameStyle, QWidget* parent)
    : CColorButton(background, text, disabledText, hoverText, frameStyle, parent), m_icon(icon),
      m_disabledIcon(disabledIcon)
{
}

QRect CIconButton::IconRect(const QRect& rect)
{
    const int bottom = rect.top() + rect.height();
    return QRect(rect.left() + 16, (rect.top() + bottom - kIconSize) / 2, kIconSize, kIconSize);
}

void CIconButton::DrawItem(QPainter& painter, unsigned itemState, const QRect& rect)
{
    FillColorRect(painter, rect, m_background);
    const QRect r = (itemState & kOdsSelected) != 0 ? rect.translated(1, 1) : rect;
    const QIcon& icon = (itemState & kOdsDisabled) != 0 ? m_disabledIcon : m_icon;
    if (!icon.isNull()) {
        // A pixmap for the screen's pixel ratio keeps the icon sharp on dense screens.
        const QPixmap pixmap = icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF());
        painter.drawPixmap(IconRect(r), pixmap);
    }
    QRect label = r;
    label.setLeft(r.left() + kIconSize);
    DrawLabel(painter, itemState, label);
    DrawFrame(painter, itemState, rect);
}

} // namespace clipwerk
