#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace clipwerk {

// Moving a top-level window by dragging one of its parts with the left button alone: the
// window system's own move when it offers one, else the window follows the mouse.
class CWindowDrag {
public:
    // A left press on the part remembers where the drag starts.
    void Press(QWidget* window, const QMouseEvent* event);
    // True when this move belongs to a drag (only the left button, no Shift or Ctrl) and
    // the window was moved or handed to the window system.
    bool Move(QWidget* window, const QMouseEvent* event);
    void Release();
    bool IsDragging() const { return m_dragging; }

    // Only the left button held, no Shift or Ctrl.
    static bool IsLeftDrag(const QMouseEvent* event);

private:
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_systemMove = false;
    QPoint m_pressGlobal;
    QPoint m_windowStart;
};

} // namespace clipwerk
