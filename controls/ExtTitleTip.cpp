#include "ExtTitleTip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

namespace clipwerk {

CExtTitleTip::CExtTitleTip(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

bool CExtTitleTip::CreateTip(QWidget* owner)
{
    m_owner = owner;
    hide();
    return owner != nullptr;
}

QFont CExtTitleTip::OwnerFont() const
{
    return m_owner ? m_owner->font() : font();
}

QRect CExtTitleTip::CalcTipRect(const QString& text) const
{
    if (text.isEmpty()) {
        return QRect();
    }
    const QFontMetrics metrics(OwnerFont());
    return QRect(0, 0, metrics.horizontalAdvance(text) + 1, metrics.height() + 3);
}

void CExtTitleTip::ShowTip(const QRect& itemRect, const QString& text, const QPoint& position)
{
    if (isVisible() || QApplication::focusWidget() == nullptr || text.isEmpty() || !m_owner) {
        return;
    }
    m_itemRect = itemRect;
    m_text = text;
    const QRect textRect = CalcTipRect(text);
    const QSize size(textRect.width() + 2, textRect.height() + 2);

    // A tip that would start left of or above the desktop is moved fully onto it.
    QPoint topLeft = m_owner->mapToGlobal(position);
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (screen == nullptr) {
        screen = m_owner->screen();
    }
    const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, 0, 0);
    if (topLeft.x() < desktop.left()) {
        topLeft.setX(desktop.left());
    }
    if (topLeft.y() < desktop.top()) {
        topLeft.setY(desktop.top());
    }
    setFont(OwnerFont());
    setGeometry(QRect(topLeft, size));
    show();
    raise();
    update();
    grabMouse();
}

void CExtTitleTip::HideTip()
{
    if (QWidget::mouseGrabber() == this) {
        releaseMouse();
    }
    hide();
}

void CExtTitleTip::DrawTipText(QPainter& painter, const QString& text, const QRect& rect)
{
    painter.save();
    painter.setFont(OwnerFont());
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

void CExtTitleTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    // The one-pixel window border.
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    DrawTipText(painter, m_text, QRect(1, 1, width() - 2, height() - 2));
}

void CExtTitleTip::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (m_owner && m_itemRect.contains(m_owner->mapFromGlobal(global))) {
        return;
    }
    HideTip();
    QWidget* target = QApplication::widgetAt(global);
    if (target != nullptr && target != this) {
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseMove, target->mapFromGlobal(global).toPointF(),
                                                            global.toPointF(), Qt::NoButton, event->buttons(),
                                                            event->modifiers()));
    }
}

void CExtTitleTip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        ForwardMouseDown(event);
        return;
    }
    QWidget::mousePressEvent(event);
}

void CExtTitleTip::ForwardMouseDown(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    QWidget* target = QApplication::widgetAt(global);
    if (target == nullptr || target == this) {
        target = m_owner;
    }
    HideTip();
    m_pressTarget = target;
    if (target != nullptr) {
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress,
                                                            target->mapFromGlobal(global).toPointF(), global.toPointF(),
                                                            event->button(), event->buttons(), event->modifiers()));
    }
}

void CExtTitleTip::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of a forwarded press still arrives here; it belongs with the press.
    if (m_pressTarget) {
        QWidget* target = m_pressTarget;
        m_pressTarget = nullptr;
        const QPoint global = event->globalPosition().toPoint();
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease,
                                                            target->mapFromGlobal(global).toPointF(), global.toPointF(),
                                                            event->button(), event->buttons(), event->modifiers()));
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace clipwerk

namespace clipwerk {

void CExtTitleTip::wheelEvent(QWheelEvent* event)
{
    // While the tip holds the mouse the wheel still scrolls what lies under it.
    const QPoint global = event->globalPosition().toPoint();
    HideTip();
    QWidget* target = QApplication::widgetAt(global);
    if (target == nullptr || target == this) {
        target = m_owner;
    }
    if (target != nullptr) {
        QCoreApplication::postEvent(target, new QWheelEvent(target->mapFromGlobal(global).toPointF(), global.toPointF(),
                                                            event->pixelDelta(), event->angleDelta(), event->buttons(),
                                                            event->modifiers(), event->phase(), event->inverted()));
    }
    event->accept();
}

} // namespace clipwerk
