#pragma once

#include "ColorButton.h"

#include <QIcon>

namespace clipwerk {

// A colour button with a 32 × 32 icon left of its text (the About box's OK button).
class CIconButton : public CColorButton {
    Q_OBJECT
public:
    static constexpr int kIconSize = 32;

    // A null disabledIcon draws no icon while the button is disabled.
    CIconButton(const QIcon& icon, const QIcon& disabledIcon, ColorRef background, ColorRef text,
                ColorRef disabledText, ColorRef hoverText, int frameStyle, QWidget* parent = nullptr);

    // Where the icon goes in the rectangle (already moved when pressed).
    static QRect IconRect(const QRect& rect);

protected:
    void DrawItem(QPainter& painter, unsigned itemState, const QRect& rect) override;

private:
    QIcon m_icon;
    QIcon m_disabledIcon;
};

} // namespace clipwerk
