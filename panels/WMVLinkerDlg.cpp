#include "WMVLinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CWMVLinkerDlg::CWMVLinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kWmvColor) {}

bool CWMVLinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetFormatWord(QStringLiteral("WMV or WMA"));
    OnClicked(1071, [this] { AddFiles(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1059, [this] { BrowseOutput(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    return true;
}

} // namespace clipwerk::panels
