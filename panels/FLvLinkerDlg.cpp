#include "FLvLinkerDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CFLvLinkerDlg::CFLvLinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kFlvColor) {}

bool CFLvLinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetFormatWord(QStringLiteral("FLV"));
    OnClicked(1071, [this] { AddFiles(FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1059, [this] { BrowseOutput(FlvFilter(), QStringLiteral(".flv")); });
    return true;
}

} // namespace clipwerk::panels
