#include "LinkButton.h"

#include "DrawHelpers.h"

#include <QMouseEvent>
#include <QPainter>

namespace clipwerk {

CLinkButton::CLinkButton(ColorRef background, ColorRef text, ColorRef disabledText, ColorRef hoverText,
                         QWidget* parent)
    : QPushButton(parent), m_text(text), m_background(background), m_disabledText(disabledText),
      m_hoverText(hoverText)
{
    // Moves without a button held must arrive for the hover colour.
    setMouseTracking(true);
    setFlat(true);
}

unsigned CLinkButton::ItemState() const
{
    unsigned state = 0;
    if (isDown()) {
        state |= kOdsSelected;
    }
    if (!isEnabled()) {
        state |= kOdsDisabled;
    }
    if (hasFocus()) {
        state |= kOdsFocus;
    }
    return state;
}

ColorRef CLinkButton::LabelColor(unsigned itemState) const
{
    if ((itemState & kOdsDisabled) != 0) {
        return m_disabledText;
    }
    return m_hover ? m_hoverText : m_text;
}

void CLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter, ItemState(), rect());
}

void CLinkButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hover) {
        m_hover = true;
        update();
    }
    QPushButton::mouseMoveEvent(event);
}

void CLinkButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

void CLinkButton::DrawItem(QPainter& painter, unsigned itemState, const QRect& rect)
{
    FillColorRect(painter, rect, m_background);
    DrawLabel(painter, itemState, rect);
}

void CLinkButton::DrawLabel(QPainter& painter, unsigned itemState, const QRect& rect)
{
    DrawColorText(painter, text(), rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                  LabelColor(itemState));
}

} // namespace clipwerk
