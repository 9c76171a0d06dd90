#pragma once

#include "BmpColorBtn.h"
#include "WindowDrag.h"

#include <QString>

namespace clipwerk {

// The caption of the borderless main window: a small icon, the bold title in the dark
// shade of the background, and a left-button drag that moves the whole window.
class CTitleBar : public CBmpColorBtn {
    Q_OBJECT
public:
    explicit CTitleBar(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    QString Title() const { return m_title; }

    // The bar's font made bold, no taller than the bar.
    QFont TitleFont() const;
    ColorRef TitleColor() const { return DarkShadeOf(m_background); }

protected:
    void DrawItem(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    CWindowDrag m_drag;
};

} // namespace clipwerk
