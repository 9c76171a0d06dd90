#include "SplitDialog.h"

#include "DialogBuilder.h"
#include "UiServices.h"
#include "core/Texts.h"
#include "ops/Sections.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace clipwerk::gui {

namespace {

QString Text(const wchar_t* japanese, const wchar_t* english)
{
    return Qs(PickText(japanese, english));
}

constexpr int kMaxParts = 999999;

} // namespace

CSplitDialog::CSplitDialog(QWidget* parent, const QString& firstName) : QDialog(parent)
{
    setWindowTitle(Text(L"分割 - Clipwerk", L"Split - Clipwerk"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_modes[0] = new QRadioButton(Text(L"一定の時間ごと(&E)", L"&Every"), this);
    m_modes[1] = new QRadioButton(Text(L"サイズの上限(&Z)", L"Si&ze at most"), this);
    m_modes[2] = new QRadioButton(Text(L"等分する数(&N)", L"&Number of parts"), this);
    m_every = new QLineEdit(QStringLiteral("0:10:00"), this);
    m_every->setToolTip(Text(L"秒数か H:MM:SS.mmm", L"Seconds or H:MM:SS.mmm"));
    m_size = new QLineEdit(QStringLiteral("25M"), this);
    m_size->setToolTip(Text(L"バイト数、または K、M、G 付きの数 (1K = 1024 バイト)",
                            L"Bytes, or a number with K, M or G (1K = 1024 bytes)"));
    m_parts = new QSpinBox(this);
    m_parts->setRange(1, kMaxParts);
    m_parts->setValue(2);
    QWidget* fields[3] = {m_every, m_size, m_parts};
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(m_modes[k], k, 0);
        grid->addWidget(fields[k], k, 1);
        connect(m_modes[k], &QRadioButton::toggled, fields[k], &QWidget::setEnabled);
        fields[k]->setEnabled(false);
    }
    m_modes[0]->setChecked(true);
    layout->addLayout(grid);

    auto* note = new QLabel(Text(L"各部分はキーフレームから始まります。出力: ", L"Every part starts on a key frame. Parts: ") +
                                firstName + QStringLiteral(", …"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSplitDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSplitDialog::reject);
    layout->addWidget(buttons);
}

QRadioButton* CSplitDialog::ModeButton(Mode mode) const
{
    return m_modes[static_cast<int>(mode)];
}

void CSplitDialog::accept()
{
    if (TakeChoice()) {
        QDialog::accept();
    }
}

bool CSplitDialog::TakeChoice()
{
    CChoice choice;
    QString refusal;
    QLineEdit* field = nullptr;
    if (m_modes[0]->isChecked()) {
        choice.mode = Mode::Every;
        field = m_every;
        if (!ops::ParseSectionTime(Ws(m_every->text()), choice.value) || choice.value <= 0) {
            refusal = Text(L"分割の長さは秒数か H:MM:SS.mmm で、0 より長くしてください。",
                           L"A part's length is seconds or H:MM:SS.mmm, more than 0.");
        }
    } else if (m_modes[1]->isChecked()) {
        choice.mode = Mode::Size;
        field = m_size;
        if (!ops::ParseSizeLimit(Ws(m_size->text()), choice.value)) {
            refusal = Text(L"サイズはバイト数、または K、M、G 付きの数です。", L"A size is bytes, or a number with K, M or G.");
        }
    } else {
        choice.mode = Mode::Parts;
        choice.value = m_parts->value();
    }
    if (!refusal.isEmpty()) {
        ShowMessageBox({this, QStringLiteral("Clipwerk"), refusal, BoxIcon::Warning});
        field->setFocus();
        field->selectAll();
        return false;
    }
    m_choice = choice;
    return true;
}

bool AskSplit(QWidget* parent, const QString& firstName, CSplitDialog::CChoice& choice)
{
    CSplitDialog dialog(parent, firstName);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    choice = dialog.Choice();
    return true;
}

} // namespace clipwerk::gui
