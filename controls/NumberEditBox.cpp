#include "NumberEditBox.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>

namespace clipwerk {

CNumberEditBox::CNumberEditBox(QWidget* parent) : QLineEdit(parent)
{
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhPreferLatin);
    SwitchInputMethodOff();
}

bool CNumberEditBox::IsAcceptedChar(char32_t c)
{
    return c == 8 || c == 9 || (c >= U'0' && c <= U'9');
}

void CNumberEditBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool editing = key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab ||
                         key == Qt::Key_Backtab || event->matches(QKeySequence::Paste) ||
                         event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
                         event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
                         event->matches(QKeySequence::SelectAll);
    const QString text = event->text();
    bool accepted = editing || text.isEmpty();   // keys without a character: arrows, Home, End
    if (!accepted) {
        accepted = true;
        for (char32_t c : text.toUcs4()) {
            accepted = accepted && IsAcceptedChar(c);
        }
    }
    if (!accepted) {
        event->accept();   // dropped, and not passed on to the dialog either
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CNumberEditBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    SwitchInputMethodOff();
}

void CNumberEditBox::inputMethodEvent(QInputMethodEvent* event)
{
    // Only reached if a platform ignores the switched-off state: keep the digits of what
    // the input method commits, as if they had been typed.
    QString digits;
    for (QChar c : event->commitString()) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        }
    }
    if (!digits.isEmpty()) {
        insert(digits);
    }
    event->accept();
}

void CNumberEditBox::SwitchInputMethodOff()
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
    if (hasFocus()) {
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }
}

} // namespace clipwerk
