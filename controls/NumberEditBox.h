#pragma once

#include <QLineEdit>

namespace clipwerk {

// An edit field that takes only the digits 0 to 9 from the keyboard (and backspace, tab,
// the editing and moving keys); pasted text is not filtered. The input method is switched
// off, so typing starts in direct entry even when the system input is Japanese.
class CNumberEditBox : public QLineEdit {
    Q_OBJECT
public:
    explicit CNumberEditBox(QWidget* parent = nullptr);

    // True for the characters typing may insert: backspace (8), tab (9), '0' to '9'.
    static bool IsAcceptedChar(char32_t c);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void SwitchInputMethodOff();
};

} // namespace clipwerk
