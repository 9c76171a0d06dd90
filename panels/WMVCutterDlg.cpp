#include "WMVCutterDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CWMVCutterDlg::CWMVCutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kWmvColor) {}

bool CWMVCutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetFormatWords(QStringLiteral("WMV"), QStringLiteral("WMV or WMA"));
    OnClicked(1053, [this] { BrowseInput(QString(), WmvFilter(), QStringLiteral(".wmv")); });
    OnClicked(1059, [this] { BrowseOutput(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    return true;
}

} // namespace clipwerk::panels
