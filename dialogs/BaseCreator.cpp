#include "BaseCreator.h"

#include "resources/DialogTemplates.h"
#include "core/PathNames.h"
#include "core/Texts.h"
#include "UiServices.h"

namespace clipwerk::gui {

CBaseCreator::CBaseCreator(QWidget* parent, ColorRef backColor)
    : CBaseOpe(res::kCreatorDialog, parent, backColor)
{
}

bool CBaseCreator::OnInitDialog()
{
    CBaseOpe::OnInitDialog();
    SetPairText(kIdInputGroup, ids::kInputAreaCaption);
    SetPairText(kIdProgressGroup, ids::kProgressCaption);
    WatchInputField(1052);
    SetPairText(kIdStop, ids::kStopCaption);
    SetPairText(kIdStatus, ids::kCreatorStatus);
    SetPairText(kIdRun, ids::kCreatorRun);
    return true;
}

bool CBaseCreator::DoDataExchange(bool save)
{
    CBaseOpe::DoDataExchange(save);
    ExchangeText(save, 1052, m_videoPath);
    ExchangeText(save, 1055, m_soundPath);
    return true;
}

void CBaseCreator::SetFormatWords(const QString& videoWord, const QString& soundWord,
                                  const QString& outputWord)
{
    SetCaptionWithWord(1051, ids::kVideoSourceCaption, videoWord);
    SetCaptionWithWord(1054, ids::kAudioSourceCaption, soundWord);
    SetCaptionWithWord(kIdOutputGroup, ids::kOutputCaption, outputWord);
}

void CBaseCreator::AssignFile(const QString& path, const QString& outputExt, const QString& soundExt)
{
    UpdateData(true);
    CCreatorPaths paths{m_videoPath, m_soundPath, m_outputPath};
    AssignCreatorFile(paths, Ws(path), Ws(outputExt), Ws(soundExt));
    m_videoPath = paths.video;
    m_soundPath = paths.sound;
    m_outputPath = paths.output;
    UpdateData(false);
    NoteInputsTaken();
}

void CBaseCreator::BrowseSource(const QString& initialFile, const QString& filter,
                                const QString& defaultExt, bool isVideo)
{
    const QStringList chosen =
        ChooseFiles({false, false, initialFile, filter + Qs(AllFilesFilter()), defaultExt,
                     ChooserKey(this, isVideo ? "Video" : "Sound"), {}});
    if (chosen.isEmpty()) {
        return;
    }
    UpdateData(true);
    if (isVideo) {
        OnDropFile(chosen.front());
    } else {
        m_soundPath = Ws(chosen.front());
    }
    UpdateData(false);
}

} // namespace clipwerk::gui
