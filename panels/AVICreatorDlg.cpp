#include "AVICreatorDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CAVICreatorDlg::CAVICreatorDlg(QWidget* parent) : gui::CBaseCreator(parent, kAviColor) {}

bool CAVICreatorDlg::OnInitDialog()
{
    CBaseCreator::OnInitDialog();
    SetFormatWords(QStringLiteral("AVI"), QStringLiteral("AVI or WAV"), QStringLiteral("AVI"));
    OnClicked(1053, [this] { BrowseSource(QString(), AviFilter(), QStringLiteral(".avi"), true); });
    OnClicked(1056, [this] { BrowseSource(QString(), WavAudioFilter(), QStringLiteral(".wav"), false); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter(), QStringLiteral(".avi")); });
    return true;
}

void CAVICreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".avi"), QStringLiteral(".wav"));
}

} // namespace clipwerk::panels
