#include "KeyFrameSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace clipwerk {

CKeyFrameSlider::CKeyFrameSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setMinimumHeight(30);
    setFocusPolicy(Qt::StrongFocus);
}

void CKeyFrameSlider::SetKeyFrames(std::vector<int> frames)
{
    m_keys = std::move(frames);
    update();
}

void CKeyFrameSlider::SetSection(int first, int last)
{
    m_first = first;
    m_last = last;
    update();
}

int CKeyFrameSlider::XOf(int frame) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), frame, std::max(span, 1));
}

void CKeyFrameSlider::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        if (m_first <= m_last && maximum() > minimum()) {
            const int left = XOf(m_first);
            const int right = XOf(m_last);
            painter.fillRect(QRect(left, 2, std::max(right - left, 2), height() / 2 - 4),
                             QColor(80, 140, 230, 110));
        }
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        const int bottom = height() - 1;
        for (int frame : m_keys) {
            const int x = XOf(frame);
            painter.drawLine(x, bottom - 6, x, bottom);
        }
    }
    QSlider::paintEvent(event);
}

} // namespace clipwerk
