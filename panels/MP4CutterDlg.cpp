#include "MP4CutterDlg.h"

#include "ops/Mp4Ops.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CMP4CutterDlg::CMP4CutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kMp4Color) {}

bool CMP4CutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetFormatWords(QStringLiteral("MP4/MOV"), QStringLiteral("MP4 or M4A"));
    OnClicked(1053, [this] { BrowseInput(QString(), Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1059, [this] { BrowseOutput(Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1061, [this] { OnCut(true); });
    OnClicked(1062, [this] { OnCut(false); });
    return true;
}

void CMP4CutterDlg::OnCut(bool video)
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!m_outputPath.empty()) {
        m_outputPath = ops::CMp4CutterOpe::OutputFor(m_outputPath, video, m_inputPath);
    }
    UpdateData(false);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CMp4CutterOpe ope(*this);
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, video);
}

} // namespace clipwerk::panels
