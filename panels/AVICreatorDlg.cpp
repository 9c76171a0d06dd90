#include "AVICreatorDlg.h"

#include "ops/AviUnion.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CAVICreatorDlg::CAVICreatorDlg(QWidget* parent) : gui::CBaseCreator(parent, kAviColor) {}

bool CAVICreatorDlg::OnInitDialog()
{
    CBaseCreator::OnInitDialog();
    SetDropFormats({ops::Container::Avi, ops::Container::Wav}, QStringLiteral("AVI or WAV"));
    SetFormatWords(QStringLiteral("AVI"), QStringLiteral("AVI or WAV"), QStringLiteral("AVI"));
    OnClicked(1053, [this] { BrowseSource(QString(), AviFilter(), QStringLiteral(".avi"), true); });
    OnClicked(1056, [this] { BrowseSource(QString(), WavAudioFilter(), QStringLiteral(".wav"), false); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1063, [this] { OnCombine(); });
    return true;
}

void CAVICreatorDlg::OnCombine()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CAviCreatorOpe ope(*this);
    // The work gets its own copies: a file dropped while it runs changes only the fields.
    const std::wstring video = m_videoPath;
    const std::wstring sound = m_soundPath;
    const std::wstring output = m_outputPath;
    ope.Run(video, sound, output);
}

void CAVICreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".avi"), QStringLiteral(".wav"));
}

} // namespace clipwerk::panels
