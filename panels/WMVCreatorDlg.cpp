#include "WMVCreatorDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CWMVCreatorDlg::CWMVCreatorDlg(QWidget* parent) : gui::CBaseCreator(parent, kWmvColor) {}

bool CWMVCreatorDlg::OnInitDialog()
{
    CBaseCreator::OnInitDialog();
    SetFormatWords(QStringLiteral("WMV"), QStringLiteral("WMV or WMA"), QStringLiteral("WMV"));
    OnClicked(1053, [this] { BrowseSource(QString(), WmvFilter(), QStringLiteral(".wmv"), true); });
    OnClicked(1056, [this] { BrowseSource(QString(), WmaAudioFilter(), QStringLiteral(".wma"), false); });
    OnClicked(1059, [this] { BrowseOutput(WmvFilter(), QStringLiteral(".wmv")); });
    return true;
}

void CWMVCreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".wmv"), QStringLiteral(".wma"));
}

} // namespace clipwerk::panels
