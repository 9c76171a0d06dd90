#pragma once

#include "core/ColorRef.h"
#include "MemBmpDC.h"

#include <QPushButton>

namespace clipwerk {

// A button that shows only its picture, centred on a solid background, with one colour of
// the picture left out. The caption row's minimise, close, help and about buttons.
class CBmpColorBtn : public QPushButton {
    Q_OBJECT
public:
    explicit CBmpColorBtn(QWidget* parent = nullptr);

    CMemBmpDC& BitmapDC() { return m_bitmapDC; }
    const CMemBmpDC& BitmapDC() const { return m_bitmapDC; }
    // Loads bitmap resource resourceId into the button's picture.
    bool LoadBitmap(int resourceId);

    void SetBackgroundColor(ColorRef color);
    ColorRef BackgroundColor() const { return m_background; }
    void SetTransparentColor(ColorRef color);
    ColorRef TransparentColor() const { return m_transparent; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void DrawItem(QPainter& painter);
    // A rectangle of the picture's size centred on the point.
    QRect CenteredBitmapRect(const QPoint& centre) const;

    CMemBmpDC m_bitmapDC;
    ColorRef m_background = 0;
    ColorRef m_transparent = 0;
};

} // namespace clipwerk
