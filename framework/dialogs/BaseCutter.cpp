#include "BaseCutter.h"

#include "DialogTemplates.h"
#include "PathNames.h"
#include "Texts.h"

namespace clipwerk::gui {

void SetCaptionWithWord(CBaseDialog& dialog, int id, int japaneseId, const QString& word)
{
    // Grown to its text: the dialog font here is wider than the one the template was drawn
    // for, and a caption must not lose its format word.
    dialog.SetControlText(id, Qs(LoadTextPair(japaneseId)) + QLatin1Char('[') + word + QLatin1Char(']'),
                          true);
}

CBaseCutter::CBaseCutter(QWidget* parent, ColorRef backColor)
    : CBaseOpe(res::kCutterDialog, parent, backColor)
{
}

bool CBaseCutter::OnInitDialog()
{
    CBaseOpe::OnInitDialog();
    SetPairText(kIdInputGroup, ids::kInputAreaCaption);
    SetPairText(kIdProgressGroup, ids::kProgressCaption);
    SetPairText(kIdStop, ids::kStopCaption);
    SetPairText(kIdStatus, ids::kCutterStatus);
    SetPairText(kIdRunVideo, ids::kCutterVideoRun);
    SetPairText(kIdRunAudio, ids::kCutterAudioRun);
    return true;
}

bool CBaseCutter::DoDataExchange(bool save)
{
    CBaseOpe::DoDataExchange(save);
    ExchangeText(save, 1052, m_inputPath);
    return true;
}

void CBaseCutter::SetFormatWords(const QString& inputWord, const QString& outputWord)
{
    SetCaptionWithWord(*this, 1051, ids::kInputCaption, inputWord);
    SetCaptionWithWord(*this, kIdOutputGroup, ids::kOutputCaption, outputWord);
}

void CBaseCutter::OnDropFile(const QString& path)
{
    UpdateData(true);
    m_inputPath = Ws(path);
    m_outputPath = ProposeCutterOutput(m_inputPath);
    UpdateData(false);
}

} // namespace clipwerk::gui
