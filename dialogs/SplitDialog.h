#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace clipwerk::gui {

// How "Split…" cuts the input into parts: every so long, parts of at most a size, or a
// number of parts of about equal length. OK takes the choice only when its field holds a
// valid value; otherwise a box says what the field takes and the dialog stays open.
class CSplitDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Every, Size, Parts };
    struct CChoice {
        Mode mode = Mode::Every;
        int64_t value = 0;   // milliseconds, bytes or the number of parts
    };

    // firstName: the first part's file name, shown so the user knows where the parts go.
    CSplitDialog(QWidget* parent, const QString& firstName);

    CChoice Choice() const { return m_choice; }

    QRadioButton* ModeButton(Mode mode) const;
    QLineEdit* EveryField() const { return m_every; }
    QLineEdit* SizeField() const { return m_size; }
    QSpinBox* PartsField() const { return m_parts; }

    void accept() override;

private:
    // The checked mode's value into m_choice; false with the box shown when it is no value.
    bool TakeChoice();

    QRadioButton* m_modes[3] = {};
    QLineEdit* m_every = nullptr;
    QLineEdit* m_size = nullptr;
    QSpinBox* m_parts = nullptr;
    CChoice m_choice;
};

// Opens the dialog modally; false for Cancel.
bool AskSplit(QWidget* parent, const QString& firstName, CSplitDialog::CChoice& choice);

} // namespace clipwerk::gui
