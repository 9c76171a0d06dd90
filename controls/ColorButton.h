#pragma once

#include "LinkButton.h"

namespace clipwerk {

// A link button with a 3-D edge. Frame style 0: raised, sunken while pressed, with a focus
// rectangle; 1: flat, the edge only while the mouse is over it; any other: an edge only
// while pressed.
class CColorButton : public CLinkButton {
    Q_OBJECT
public:
    CColorButton(ColorRef background, ColorRef text, ColorRef disabledText, ColorRef hoverText, int frameStyle,
                 QWidget* parent = nullptr);

    int FrameStyle() const { return m_frameStyle; }

protected:
    void DrawItem(QPainter& painter, unsigned itemState, const QRect& rect) override;
    virtual void DrawFrame(QPainter& painter, unsigned itemState, const QRect& rect);

    int m_frameStyle;
};

} // namespace clipwerk
