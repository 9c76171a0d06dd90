#include "FLvLinkerDlg.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CFLvLinkerDlg::CFLvLinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kFlvColor) {}

bool CFLvLinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetDropFormats({ops::Container::Flv}, QStringLiteral("FLV"));
    SetFormatWord(QStringLiteral("FLV"));
    OnClicked(1071, [this] { AddFiles(FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1059, [this] { BrowseOutput(FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1063, [this] { OnLink(); });
    return true;
}

void CFLvLinkerDlg::OnLink()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    const std::vector<std::wstring> inputs = InputPaths();
    if (inputs.size() < 2) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CFlvLinkerOpe ope(*this);
    const std::wstring output = m_outputPath;
    ope.Run(inputs, output);
}

} // namespace clipwerk::panels
