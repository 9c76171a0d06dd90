#include "BaseCutter.h"

#include "resources/DialogTemplates.h"
#include "core/PathNames.h"
#include "core/Texts.h"

namespace clipwerk::gui {

CBaseCutter::CBaseCutter(QWidget* parent, ColorRef backColor)
    : CBaseOpe(res::kCutterDialog, parent, backColor)
{
}

bool CBaseCutter::OnInitDialog()
{
    CBaseOpe::OnInitDialog();
    SetPairText(kIdInputGroup, ids::kInputAreaCaption);
    SetPairText(kIdProgressGroup, ids::kProgressCaption);
    WatchInputField(1052);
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
    SetCaptionWithWord(1051, ids::kInputCaption, inputWord);
    SetCaptionWithWord(kIdOutputGroup, ids::kOutputCaption, outputWord);
}

void CBaseCutter::OnDropFile(const QString& path)
{
    UpdateData(true);
    m_inputPath = Ws(path);
    m_outputPath = ProposeCutterOutput(m_inputPath);
    UpdateData(false);
    NoteInputsTaken();
}

} // namespace clipwerk::gui
