#include "AVILinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CAVILinkerDlg::CAVILinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kAviColor) {}

bool CAVILinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetFormatWord(QStringLiteral("AVI"));
    OnClicked(1071, [this] { AddFiles(AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter(), QStringLiteral(".avi")); });
    return true;
}

} // namespace clipwerk::panels
