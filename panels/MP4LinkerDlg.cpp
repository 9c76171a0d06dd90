#include "MP4LinkerDlg.h"

#include "ops/Mp4Ops.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CMP4LinkerDlg::CMP4LinkerDlg(QWidget* parent) : gui::CBaseLinker(parent, kMp4Color) {}

bool CMP4LinkerDlg::OnInitDialog()
{
    CBaseLinker::OnInitDialog();
    SetFormatWord(QStringLiteral("MP4/MOV"));
    OnClicked(1071, [this] { AddFiles(Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1059, [this] { BrowseOutput(Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1063, [this] { OnLink(); });
    return true;
}

void CMP4LinkerDlg::OnLink()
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
    ops::CMp4LinkerOpe ope(*this);
    const std::wstring output = m_outputPath;
    ope.Run(inputs, output);
}

} // namespace clipwerk::panels
