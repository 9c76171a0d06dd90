#include "SectionListBox.h"

#include "BaseExtract.h"
#include "DialogBuilder.h"
#include "core/ErrorCatalogue.h"
#include "core/Texts.h"
#include "ops/CutPlan.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace clipwerk::gui {

namespace {

QString Text(const wchar_t* japanese, const wchar_t* english)
{
    return Qs(PickText(japanese, english));
}

QString RowText(size_t index, const ops::CSection& section)
{
    const QString end = section.toMs < 0 ? Text(L"終わりまで", L"the end") : Qs(ops::ClockText(section.toMs));
    return QStringLiteral("%1.  %2 – %3").arg(index + 1).arg(Qs(ops::ClockText(section.fromMs)), end);
}

} // namespace

CSectionListBox::CSectionListBox(CBaseExtract& panel, QWidget* parent)
    : QGroupBox(Text(L"区間のリスト", L"Sections"), parent), m_panel(panel)
{
    auto* layout = new QHBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumHeight(60);
    m_list->setMaximumHeight(110);   // the pictures above keep the room
    auto* column = new QVBoxLayout;
    column->addWidget(m_list, 1);
    m_cut = new QLabel(this);
    m_cut->setWordWrap(true);
    column->addWidget(m_cut);
    layout->addLayout(column, 1);

    auto* buttons = new QVBoxLayout;
    m_add = new QPushButton(Text(L"開始～終了を追加", L"Add start – end"), this);
    m_add->setToolTip(Text(L"パネルの開始と終了を区間としてリストに加えます",
                           L"Adds the panel's start and end to the list as a section"));
    m_remove = new QPushButton(Text(L"区間を削除", L"Remove section"), this);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* choices = new QVBoxLayout;
    m_keep = new QRadioButton(Text(L"区間を残す", L"Keep the sections"), this);
    m_removeSections = new QRadioButton(Text(L"区間を取り除く", L"Remove the sections"), this);
    m_joined = new QRadioButton(Text(L"1つのファイルに連結", L"Joined into one file"), this);
    m_each = new QRadioButton(Text(L"区間ごとに1ファイル", L"One file each"), this);
    // Two groups: each pair is one choice.
    auto* keepGroup = new QButtonGroup(this);
    keepGroup->addButton(m_keep);
    keepGroup->addButton(m_removeSections);
    auto* filesGroup = new QButtonGroup(this);
    filesGroup->addButton(m_joined);
    filesGroup->addButton(m_each);
    choices->addWidget(m_keep);
    choices->addWidget(m_removeSections);
    choices->addSpacing(6);
    choices->addWidget(m_joined);
    choices->addWidget(m_each);
    choices->addStretch(1);
    layout->addLayout(choices);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    for (QRadioButton* button : {m_keep, m_removeSections, m_joined, m_each}) {
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                OnChoice();
            }
        });
    }
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_remove->setEnabled(row >= 0);
        ShowCutOf(row);
    });
    connect(&m_panel, &CBaseExtract::sectionsChanged, this, [this] { Refresh(); });
    Refresh();
}

void CSectionListBox::Refresh()
{
    const CSectionList& list = m_panel.Sections();
    const int selected = m_list->currentRow();
    m_list->clear();
    for (size_t k = 0; k < list.sections.size(); ++k) {
        m_list->addItem(RowText(k, list.sections[k]));
    }
    m_list->setCurrentRow(std::min(selected, m_list->count() - 1));
    m_remove->setEnabled(m_list->currentRow() >= 0);
    ShowCutOf(m_list->currentRow());
    for (QRadioButton* button : {m_keep, m_removeSections, m_joined, m_each}) {
        button->blockSignals(true);
    }
    (list.remove ? m_removeSections : m_keep)->setChecked(true);
    (list.each ? m_each : m_joined)->setChecked(true);
    for (QRadioButton* button : {m_keep, m_removeSections, m_joined, m_each}) {
        button->blockSignals(false);
    }
}

void CSectionListBox::ShowCutOf(int row)
{
    const CSectionList& list = m_panel.Sections();
    if (row < 0 || static_cast<size_t>(row) >= list.sections.size()) {
        m_cut->clear();
        return;
    }
    const ops::CSection& section = list.sections[static_cast<size_t>(row)];
    ops::CCutPlan plan;
    const int code = m_panel.PlanSection(section.fromMs, section.toMs, plan);
    m_cut->setText(code == 0  ? Qs(ops::DescribeCut(plan))
                   : code > 0 ? Qs(GetErrorText(code))
                              : QString());
}

void CSectionListBox::OnAdd()
{
    if (m_panel.AddSectionFromFields()) {
        m_list->setCurrentRow(m_list->count() - 1);
    }
}

void CSectionListBox::OnRemove()
{
    const int row = m_list->currentRow();
    if (row >= 0) {
        m_panel.RemoveSection(static_cast<size_t>(row));
    }
}

void CSectionListBox::OnChoice()
{
    m_panel.SetSectionChoice(m_removeSections->isChecked(), m_each->isChecked());
}

} // namespace clipwerk::gui
