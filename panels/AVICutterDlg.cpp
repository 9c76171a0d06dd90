#include "AVICutterDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CAVICutterDlg::CAVICutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kAviColor) {}

bool CAVICutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetFormatWords(QStringLiteral("AVI"), QStringLiteral("AVI or WAV"));
    OnClicked(1053, [this] { BrowseInput(QString(), AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter() + WavFilter(), QStringLiteral(".avi")); });
    return true;
}

} // namespace clipwerk::panels
