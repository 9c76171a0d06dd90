#include "BaseExtract.h"

#include "resources/DialogTemplates.h"
#include "controls/NumberEditBox.h"
#include "core/ErrorCatalogue.h"
#include "core/PathNames.h"
#include "core/Texts.h"
#include "PreviewWindow.h"
#include "UiServices.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace clipwerk::gui {

namespace {

// A field as the user reads it: the milliseconds are the three digits after the point.
CTimeFieldResult ParseShownField(int field, const std::wstring& text)
{
    const bool milliseconds = field == kStartMilliseconds || field == kEndMilliseconds;
    return milliseconds ? ParseMillisecondDigits(field, text) : ParseTimeField(field, text);
}

} // namespace

CBaseExtract::CBaseExtract(QWidget* parent, ColorRef backColor)
    : CBaseOpe(res::kExtractDialog, parent, backColor)
{
}

bool CBaseExtract::OnInitDialog()
{
    CBaseOpe::OnInitDialog();
    SetPairText(kIdInputGroup, ids::kInputAreaCaption);
    SetPairText(kIdProgressGroup, ids::kProgressCaption);
    WatchInputField(1052);
    SetPairText(kIdStop, ids::kStopCaption);
    SetPairText(kIdStatus, ids::kExtractStatus);
    SetPairText(kIdRun, ids::kExtractRun);
    SetPairText(1089, ids::kExtractRangeCaption);
    SetPairText(1090, ids::kHoursUnit);
    SetPairText(1091, ids::kHoursUnit);
    SetPairText(1092, ids::kMinutesUnit);
    SetPairText(1093, ids::kMinutesUnit);
    SetPairText(1094, ids::kSecondsUnit);
    SetPairText(1095, ids::kSecondsUnit);
    // In the free space between the input and the output groups, under the input's button.
    m_previewButton = new QPushButton(Qs(PickText(L"プレビュー(&P)", L"Preview(&P)")), this);
    m_previewButton->setGeometry(Units().Rect(262, 80, 48, 13));
    m_previewButton->setFont(font());
    connect(m_previewButton, &QPushButton::clicked, this, [this] { OpenPreview(); });
    for (int field = 0; field < kTimeFieldCount; ++field) {
        // textEdited: typing only, not the fields being filled from the panel's values.
        if (auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId)) {
            connect(edit, &QLineEdit::textEdited, this, [this] { OnTimeFieldEdited(); });
        }
    }
    // The milliseconds are the three digits after the seconds' point; what was typed there
    // shows as those three digits once the field is left ("5" becomes "500").
    for (int field : {kStartMilliseconds, kEndMilliseconds}) {
        if (auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId)) {
            edit->setMaxLength(3);
            connect(edit, &QLineEdit::editingFinished, this, [edit, field] {
                const CTimeFieldResult r = ParseMillisecondDigits(field, Ws(edit->text()));
                if (r.ok) {
                    edit->setText(Qs(FormatMillisecondDigits(r.value)));
                }
            });
        }
    }
    UpdateData(false);
    return true;
}

CPreviewWindow* CBaseExtract::Preview() const
{
    return m_preview.data();
}

void CBaseExtract::OpenPreview()
{
    if (!m_preview) {
        m_preview = new CPreviewWindow(*this);
        m_preview->setAttribute(Qt::WA_DeleteOnClose);
    } else if (m_preview->isVisible()) {
        m_preview->Reload();
    }
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
}

void CBaseExtract::SetTimeFieldsMs(bool end, int64_t ms)
{
    CExtractTimes typed;
    if (PeekTimes(typed)) {
        m_times = typed;
    }
    SetTimeFields(end, static_cast<double>(ms) / 1000.0);
    // Whole milliseconds, not what the double rounds down to.
    if (ms > 0) {
        m_times.values[(end ? kEndHours : kStartHours) + 3] = static_cast<int32_t>(ms % 1000);
    }
    const int first = end ? kEndHours : kStartHours;
    for (int field = first; field < first + 4; ++field) {
        ShowTimeField(field);
    }
    OnTimeFieldEdited();
}

bool CBaseExtract::PeekTimes(CExtractTimes& times) const
{
    times = m_times;
    for (int field = 0; field < kTimeFieldCount; ++field) {
        const auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId);
        if (!edit) {
            continue;
        }
        const CTimeFieldResult r = ParseShownField(field, Ws(edit->text()));
        if (!r.ok) {
            return false;
        }
        times.values[field] = r.value;
    }
    return true;
}

void CBaseExtract::ShowTimeField(int field)
{
    if (auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId)) {
        const bool milliseconds = field == kStartMilliseconds || field == kEndMilliseconds;
        edit->setText(milliseconds ? Qs(FormatMillisecondDigits(m_times.values[field]))
                                   : QString::number(m_times.values[field]));
    }
}

bool CBaseExtract::DoDataExchange(bool save)
{
    CBaseOpe::DoDataExchange(save);
    ExchangeText(save, 1052, m_inputPath);
    for (int field = 0; field < kTimeFieldCount; ++field) {
        auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId);
        if (!edit) {
            continue;
        }
        if (!save) {
            ShowTimeField(field);
            continue;
        }
        const CTimeFieldResult r = ParseShownField(field, Ws(edit->text()));
        if (!r.ok) {
            ShowMessageBox({this, QStringLiteral("Clipwerk"), Qs(r.message), BoxIcon::Warning});
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        m_times.values[field] = r.value;
    }
    if (!save && !m_choosing) {
        m_planTimes = m_times;
        ShowCutPlan();
    }
    return true;
}

int CBaseExtract::PlanCut(ops::CCutPlan& /*plan*/)
{
    return -1;
}

void CBaseExtract::ShowCutPlan()
{
    if (!IsIdle()) {
        return;   // the status line belongs to the run
    }
    if (!m_sections.sections.empty()) {
        const QString count = QString::number(m_sections.sections.size());
        const QString keep = Qs(m_sections.remove ? PickText(L"区間以外を残す", L"all but them kept")
                                                  : PickText(L"区間を残す", L"kept"));
        const QString files = Qs(m_sections.each ? PickText(L"区間ごとに1ファイル", L"one file each")
                                                 : PickText(L"1つのファイルに連結", L"joined into one file"));
        const bool one = m_sections.sections.size() == 1;
        SetControlText(kIdStatus,
                       Qs(PickText(L"プレビューの区間 %1 個（%2、%3）を抽出ボタンで書き出します",
                                   one ? L"%1 section listed in the preview (%2, %3): Extra writes it"
                                       : L"%1 sections listed in the preview (%2, %3): Extra writes them"))
                           .arg(count, keep, files),
                       false);
        return;
    }
    ops::CCutPlan plan;
    const int code = m_inputPath.empty() ? -1 : PlanCut(plan);
    if (code == 0) {
        SetControlText(kIdStatus, Qs(ops::DescribeCut(plan)), false);
    } else if (code > 0) {
        SetControlText(kIdStatus, Qs(GetErrorText(code)), false);
    } else {
        SetPairText(kIdStatus, ids::kExtractStatus);
    }
}

int64_t CBaseExtract::EndMsOf(const CExtractTimes& times) const
{
    const int64_t end = times.EndMs();
    return m_shownEndMs >= 0 && end == m_shownEndMs ? -1 : end;
}

void CBaseExtract::OnTimeFieldEdited()
{
    for (int field = 0; field < kTimeFieldCount; ++field) {
        if (auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId)) {
            const CTimeFieldResult r = ParseShownField(field, Ws(edit->text()));
            m_planTimes.values[field] = r.ok ? r.value : m_times.values[field];
        }
    }
    ShowCutPlan();
}

void CBaseExtract::SetFormatWords(const QString& inputWord, const QString& outputWord)
{
    SetCaptionWithWord(1051, ids::kInputCaption, inputWord);
    SetCaptionWithWord(kIdOutputGroup, ids::kOutputCaption, outputWord);
}

void CBaseExtract::SetTimeFields(bool end, double seconds)
{
    const int first = end ? kEndHours : kStartHours;
    if (!(seconds > 0.0)) {   // also NaN
        ClearTimeFields(end);
        return;
    }
    constexpr double kMaxSeconds = 2147483647.0 * 3600.0;
    const double t = std::min(seconds, kMaxSeconds);
    const auto s = static_cast<int64_t>(t);
    m_times.values[first] = static_cast<int32_t>(std::min<int64_t>(s / 3600, 2147483647));
    m_times.values[first + 1] = static_cast<int32_t>((s % 3600) / 60);
    m_times.values[first + 2] = static_cast<int32_t>(s % 60);
    m_times.values[first + 3] = static_cast<int32_t>(static_cast<int64_t>(t * 1000.0) % 1000);
}

void CBaseExtract::ClearTimeFields(bool end)
{
    const int first = end ? kEndHours : kStartHours;
    for (int f = first; f < first + 4; ++f) {
        m_times.values[f] = 0;
    }
}

std::vector<ops::CSection> CBaseExtract::SectionsForRun() const
{
    std::vector<ops::CSection> sections = m_sections.sections;
    for (size_t k = 0; k < sections.size(); ++k) {
        sections[k].origin = PickText(L"区間 ", L"section ") + std::to_wstring(k + 1);
    }
    return sections;
}

int CBaseExtract::PlanSection(int64_t fromMs, int64_t toMs, ops::CCutPlan& plan) const
{
    return m_sectionPlanner && !m_inputPath.empty() ? m_sectionPlanner(fromMs, toMs, plan) : -1;
}

bool CBaseExtract::AddSectionFromFields()
{
    CExtractTimes times;
    if (m_inputPath.empty() || !PeekTimes(times)) {
        return false;
    }
    ops::CSection section;
    section.fromMs = times.StartMs();
    section.toMs = EndMsOf(times);
    m_sections.sections.push_back(section);
    emit sectionsChanged();
    ShowCutPlan();
    return true;
}

void CBaseExtract::RemoveSection(size_t index)
{
    if (index < m_sections.sections.size()) {
        m_sections.sections.erase(m_sections.sections.begin() + static_cast<std::ptrdiff_t>(index));
        emit sectionsChanged();
        ShowCutPlan();
    }
}

void CBaseExtract::SetSectionChoice(bool remove, bool each)
{
    if (m_sections.remove != remove || m_sections.each != each) {
        m_sections.remove = remove;
        m_sections.each = each;
        emit sectionsChanged();
        ShowCutPlan();
    }
}

void CBaseExtract::OnDropFile(const QString& path)
{
    UpdateData(true);
    // Sections of another file mean nothing in this one.
    if (!m_sections.sections.empty() && Ws(path) != m_inputPath) {
        m_sections.sections.clear();
        emit sectionsChanged();
    }
    m_inputPath = Ws(path);
    m_outputPath = ProposeExtractOutput(m_inputPath);
    m_shownEndMs = -1;
    m_choosing = true;
    UpdateData(false);
    m_choosing = false;
    NoteInputsTaken();
}

} // namespace clipwerk::gui
