#include "WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace clipwerk {

bool CWindowDrag::IsLeftDrag(const QMouseEvent* event)
{
    return event->buttons() == Qt::LeftButton &&
           (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0;
}

void CWindowDrag::Press(QWidget* window, const QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton && window != nullptr;
    m_dragging = false;
    m_systemMove = false;
    if (m_pressed) {
        m_pressGlobal = event->globalPosition().toPoint();
        m_windowStart = window->pos();
    }
}

bool CWindowDrag::Move(QWidget* window, const QMouseEvent* event)
{
    if (window == nullptr || !IsLeftDrag(event)) {
        return false;
    }
    if (!m_pressed) {
        // The press happened elsewhere (or was eaten): start from here.
        m_pressed = true;
        m_pressGlobal = event->globalPosition().toPoint();
        m_windowStart = window->pos();
    }
    if (!m_dragging) {
        m_dragging = true;
        QWindow* handle = window->windowHandle();
        m_systemMove = handle != nullptr && handle->startSystemMove();
    }
    if (!m_systemMove) {
        window->move(m_windowStart + (event->globalPosition().toPoint() - m_pressGlobal));
    }
    return true;
}

void CWindowDrag::Release()
{
    m_pressed = false;
    m_dragging = false;
    m_systemMove = false;
}

} // namespace clipwerk
