#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace clipwerk {

// The tip that shows the whole text of a list item under the mouse, just below the item.
// While it shows it holds the mouse: leaving the item hides it, and a click on it goes to
// the window under it.
class CExtTitleTip : public QWidget {
    Q_OBJECT
public:
    explicit CExtTitleTip(QWidget* parent = nullptr);

    // owner: the widget whose coordinates and font the tip uses (the list's viewport).
    virtual bool CreateTip(QWidget* owner);
    // itemRect and position in the owner's coordinates; nothing happens while the tip is
    // visible, while the application has no focused widget, or for an empty text.
    virtual void ShowTip(const QRect& itemRect, const QString& text, const QPoint& position);
    virtual void HideTip();
    // Passes a press on the tip to the widget under it (the owner when that is the tip).
    virtual void ForwardMouseDown(QMouseEvent* event);
    virtual void DrawTipText(QPainter& painter, const QString& text, const QRect& rect);
    // 0, 0, width + 1, height + 3 of the text in the owner's font; empty for no text.
    virtual QRect CalcTipRect(const QString& text) const;

    QString Text() const { return m_text; }
    QRect ItemRect() const { return m_itemRect; }
    QWidget* Owner() const { return m_owner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QFont OwnerFont() const;

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_pressTarget;   // where a forwarded press went, for its release
    QRect m_itemRect;
    QString m_text;
};

} // namespace clipwerk
