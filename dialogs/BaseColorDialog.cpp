#include "BaseColorDialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace clipwerk::gui {

QColor FromColorRef(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff),
                  static_cast<int>((c >> 16) & 0xff));
}

uint32_t ToColorRef(const QColor& c)
{
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

uint32_t SystemButtonTextColor()
{
    return ToColorRef(QApplication::palette().color(QPalette::ButtonText));
}

CBaseColorDialog::CBaseColorDialog(int templateId, QWidget* parent, uint32_t backColor,
                                   uint32_t textColor, bool systemMenu, bool child)
    : CBaseDialog(templateId, parent, systemMenu, child), m_backColor(backColor),
      m_textColor(textColor)
{
}

bool CBaseColorDialog::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    const QColor back = FromColorRef(m_backColor);
    const QColor text = FromColorRef(m_textColor);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    setPalette(pal);
    setAutoFillBackground(true);
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The static kind: texts, group boxes, read-only fields take the dialog's colours.
        const bool staticKind = qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) ||
                                (qobject_cast<QLineEdit*>(w) &&
                                 static_cast<QLineEdit*>(w)->isReadOnly());
        if (!staticKind) {
            continue;
        }
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Window, back);
        if (qobject_cast<QLineEdit*>(w)) {
            p.setColor(QPalette::Base, back);
        }
        w->setPalette(p);
        if (qobject_cast<QGroupBox*>(w)) {
            // The caption sits on the frame line, over the dialog's colour.
            w->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid rgba(0, 0, 0, 72); border-radius: 3px;"
                " margin-top: 0.55em; color: %1; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: 7px; padding: 0 3px; background-color: %2; }")
                                 .arg(text.name(), back.name()));
        }
    }
    return true;
}

} // namespace clipwerk::gui
