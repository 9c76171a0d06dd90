#include "BaseExtract.h"

#include "BaseCutter.h"
#include "DialogTemplates.h"
#include "NumberEditBox.h"
#include "PathNames.h"
#include "Texts.h"
#include "UiServices.h"

#include <QLineEdit>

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
    UpdateData(false);
    return true;
}

bool CBaseExtract::DoDataExchange(bool save)
{
    CBaseOpe::DoDataExchange(save);
    ExchangeText(save, 1052, m_inputPath);
    for (int field = 0; field < kTimeFieldCount; ++field) {
        auto* edit = Item<QLineEdit>(GetTimeFieldSpec(field).controlId);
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
    return true;
}

void CBaseExtract::SetFormatWords(const QString& inputWord, const QString& outputWord)
{
    SetCaptionWithWord(*this, 1051, ids::kInputCaption, inputWord);
    SetCaptionWithWord(*this, kIdOutputGroup, ids::kOutputCaption, outputWord);
}

void CBaseExtract::OnDropFile(const QString& path)
{
    UpdateData(true);
    m_inputPath = Ws(path);
    m_outputPath = ProposeExtractOutput(m_inputPath);
    UpdateData(false);
}

} // namespace clipwerk::gui
