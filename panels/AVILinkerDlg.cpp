#include "AVILinkerDlg.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CAVILinkerDlg::CAVILinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kAviColor), m_ope(*this) {}

bool CAVILinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetDropFormats({ops::Container::Avi}, QStringLiteral("AVI"));
    SetFormatWord(QStringLiteral("AVI"));
    OnClicked(1071, [this] { AddFiles(AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1063, [this] { OnLink(); });
    return true;
}

void CAVILinkerDlg::OnLink()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.empty()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    const std::wstring output = m_outputPath;
    m_ope.Run(inputs, output);
}

} // namespace clipwerk::panels
