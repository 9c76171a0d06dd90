#include "BaseExtract.h"

#include "resources/DialogTemplates.h"
#include "controls/NumberEditBox.h"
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

bool CBaseExtract::DoDataExchange(bool save)
{
    CBaseOpe::DoDataExchange(save);
    ExchangeText(save, 1052, m_inputPath);
    for (int field = 0; field < kTimeFieldCount; ++field) {
        auto* edit = Item<QLineEdit>(GetTimeFieldRange(field).controlId);
        if (!edit) {
            continue;
        }
        const bool milliseconds = field == kStartMilliseconds || field == kEndMilliseconds;
        if (!save) {
            edit->setText(milliseconds ? Qs(FormatMillisecondDigits(m_times.values[field]))
                                       : QString::number(m_times.values[field]));
            continue;
        }
        const std::wstring text = Ws(edit->text());
        const CTimeFieldResult r = milliseconds ? ParseMillisecondDigits(field, text) : ParseTimeField(field, text);
        if (!r.ok) {
            ShowMessageBox({this, QStringLiteral("Clipwerk"), Qs(r.message), BoxIcon::Warning});
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        m_times.values[field] = r.value;
    }
    return true;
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
    UpdateData(false);
    NoteInputsTaken();
}

} // namespace clipwerk::gui
