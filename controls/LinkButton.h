#pragma once

#include "core/ColorRef.h"

#include <QPushButton>

namespace clipwerk {

// A text-only button in the manner of a hyperlink: its text takes the hover colour while
// the mouse is over it, the disabled colour while it is disabled.
class CLinkButton : public QPushButton {
    Q_OBJECT
public:
    CLinkButton(ColorRef background, ColorRef text, ColorRef disabledText, ColorRef hoverText,
                QWidget* parent = nullptr);

    bool IsHovering() const { return m_hover; }
    // The ItemStateFlag bits of the button as it is now.
    unsigned ItemState() const;
    // The text colour DrawLabel uses for a state.
    ColorRef LabelColor(unsigned itemState) const;

    ColorRef BackgroundColor() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    virtual void DrawItem(QPainter& painter, unsigned itemState, const QRect& rect);
    virtual void DrawLabel(QPainter& painter, unsigned itemState, const QRect& rect);

    ColorRef m_text;
    ColorRef m_background;
    ColorRef m_disabledText;
    ColorRef m_hoverText;
    bool m_hover = false;
};

} // namespace clipwerk
