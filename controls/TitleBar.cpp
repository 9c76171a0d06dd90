#include "TitleBar.h"

#include "DrawHelpers.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>

namespace clipwerk {

namespace {
constexpr int kIconCentreX = 14;
constexpr int kTextLeft = 30;
} // namespace

CTitleBar::CTitleBar(QWidget* parent) : CBmpColorBtn(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void CTitleBar::SetTitle(const QString& title)
{
    m_title = title;
    update();
}

QFont CTitleBar::TitleFont() const
{
    QFont f = font();
    if (QFontInfo(f).pixelSize() > height() && height() > 0) {
        f.setPixelSize(height());
    }
    f.setWeight(QFont::Bold);
    return f;
}

void CTitleBar::DrawItem(QPainter& painter)
{
    const QRect r = rect();
    FillColorRect(painter, r, m_background);
    if (m_bitmapDC.HasBitmap()) {
        const QPoint centre(kIconCentreX, (r.top() + r.top() + r.height()) / 2);
        m_bitmapDC.TransparentBltTo(painter, CenteredBitmapRect(centre),
                                    QRect(QPoint(0, 0), m_bitmapDC.GetBitmapSize()), m_transparent);
    }
    const QFont titleFont = TitleFont();
    const QRect textRect(kTextLeft, r.top(), std::max(0, r.width() - kTextLeft), r.height());
    DrawColorText(painter, m_title, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, TitleColor(),
                  &titleFont);
}

void CTitleBar::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(window(), event);
    CBmpColorBtn::mousePressEvent(event);
}

void CTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag.Move(window(), event)) {
        // A drag is no click: the button must not come up clicked when it ends.
        setDown(false);
        event->accept();
        return;
    }
    CBmpColorBtn::mouseMoveEvent(event);
}

void CTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.Release();
    CBmpColorBtn::mouseReleaseEvent(event);
}

} // namespace clipwerk
