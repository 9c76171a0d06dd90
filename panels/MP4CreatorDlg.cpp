#include "MP4CreatorDlg.h"

#include "ops/Mp4Ops.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CMP4CreatorDlg::CMP4CreatorDlg(QWidget* parent) : gui::CBaseCreator(parent, kMp4Color) {}

bool CMP4CreatorDlg::OnInitDialog()
{
    CBaseCreator::OnInitDialog();
    SetFormatWords(QStringLiteral("MP4/MOV"), QStringLiteral("M4A, MP4 or MOV"), QStringLiteral("MP4"));
    OnClicked(1053, [this] { BrowseSource(QString(), Mp4Filter(), QStringLiteral(".mp4"), true); });
    OnClicked(1056, [this] { BrowseSource(QString(), M4aAudioFilter(), QStringLiteral(".m4a"), false); });
    OnClicked(1059, [this] { BrowseOutput(Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1063, [this] { OnCombine(); });
    return true;
}

void CMP4CreatorDlg::OnCombine()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CMp4CreatorOpe ope(*this);
    const std::wstring video = m_videoPath;
    const std::wstring sound = m_soundPath;
    const std::wstring output = m_outputPath;
    ope.Run(video, sound, output);
}

void CMP4CreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".mp4"), QStringLiteral(".m4a"));
}

} // namespace clipwerk::panels
