#include "BaseExtract.h"

#include "resources/DialogTemplates.h"
#include "controls/NumberEditBox.h"
#include "core/ErrorCatalogue.h"
#include "core/PathNames.h"
#include "core/Texts.h"
#include "UiServices.h"

#include <QLineEdit>

#include <algorithm>

namespace clipwerk::gui {

CBaseExtract::CBaseExtract(QWidget* parent, ColorRef backColor)
    : CBaseOpe(res::kExtractDialog, parent, backColor)
{
}

bool CBaseExtract::OnInitDialog()
{
    CBaseOpe::OnInitDialog();
    SetPairText(kIdInputGroup, ids::kInputAreaCaption);
    SetPairText(kIdProgressGroup, ids::kProgressCaption);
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
    for (int field = 0; field < kTimeFieldCount; ++field) {
        // textEdited: typing only, not the fields being filled from the panel's values.
        if (auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId)) {
            connect(edit, &QLineEdit::textEdited, this, [this] { OnTimeFieldEdited(); });
        }
    }
    UpdateData(false);
    return true;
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
            edit->setText(QString::number(m_times.values[field]));
            continue;
        }
        const CTimeFieldResult r = ParseTimeField(field, Ws(edit->text()));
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
            const CTimeFieldResult r = ParseTimeField(field, Ws(edit->text()));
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

void CBaseExtract::OnDropFile(const QString& path)
{
    UpdateData(true);
    m_inputPath = Ws(path);
    m_outputPath = ProposeExtractOutput(m_inputPath);
    m_shownEndMs = -1;
    m_choosing = true;
    UpdateData(false);
    m_choosing = false;
}

} // namespace clipwerk::gui
