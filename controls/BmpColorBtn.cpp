#include "BmpColorBtn.h"

#include "DrawHelpers.h"

#include <QPainter>

namespace clipwerk {

CBmpColorBtn::CBmpColorBtn(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
}

bool CBmpColorBtn::LoadBitmap(int resourceId)
{
    const bool ok = m_bitmapDC.LoadBitmap(resourceId);
    update();
    return ok;
}

void CBmpColorBtn::SetBackgroundColor(ColorRef color)
{
    m_background = color;
    update();
}

void CBmpColorBtn::SetTransparentColor(ColorRef color)
{
    m_transparent = color;
    update();
}

QSize CBmpColorBtn::sizeHint() const
{
    return m_bitmapDC.HasBitmap() ? m_bitmapDC.GetBitmapSize() : QPushButton::sizeHint();
}

void CBmpColorBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter);
}

QRect CBmpColorBtn::CenteredBitmapRect(const QPoint& centre) const
{
    // The picture keeps its exact size, also when a side is odd.
    const QSize size = m_bitmapDC.GetBitmapSize();
    return QRect(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void CBmpColorBtn::DrawItem(QPainter& painter)
{
    const QRect r = rect();
    FillColorRect(painter, r, m_background);
    if (!m_bitmapDC.HasBitmap()) {
        return;
    }
    const QPoint centre((r.left() + r.left() + r.width()) / 2, (r.top() + r.top() + r.height()) / 2);
    const QSize size = m_bitmapDC.GetBitmapSize();
    m_bitmapDC.TransparentBltTo(painter, CenteredBitmapRect(centre), QRect(QPoint(0, 0), size), m_transparent);
}

} // namespace clipwerk
