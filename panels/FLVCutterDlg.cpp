#include "FLVCutterDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CFLVCutterDlg::CFLVCutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kFlvColor) {}

bool CFLVCutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetFormatWords(QStringLiteral("FLV"), QStringLiteral("AVI or mp3"));
    OnClicked(1053, [this] { BrowseInput(QString(), FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter() + Mp3Filter(), QStringLiteral(".avi")); });
    return true;
}

} // namespace clipwerk::panels
