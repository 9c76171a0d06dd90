#include "FLVCutterDlg.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CFLVCutterDlg::CFLVCutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kFlvColor) {}

bool CFLVCutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetDropFormats({ops::Container::Flv}, QStringLiteral("FLV"));
    SetFormatWords(QStringLiteral("FLV"), QStringLiteral("AVI or mp3"));
    OnClicked(1053, [this] { BrowseInput(QString(), FlvFilter(), QStringLiteral(".flv")); });
    // The sound cut writes AAC as ADTS and PCM or G.711 as WAV; their names can be picked too.
    OnClicked(1059, [this] { BrowseOutput(AviFilter() + Mp3Filter() + AacFilter() + WavFilter(), QStringLiteral(".avi")); });
    OnClicked(1061, [this] { OnCut(true); });
    OnClicked(1062, [this] { OnCut(false); });
    return true;
}

void CFLVCutterDlg::OnCut(bool video)
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    // An empty field stays empty (no input was chosen): a bare extension would name a
    // hidden file in the current folder.
    if (!m_outputPath.empty()) {
        m_outputPath = ops::CFlvCutterOpe::OutputFor(m_outputPath, video, m_inputPath);
    }
    UpdateData(false);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CFlvCutterOpe ope(*this);
    // The work gets its own copies: a file dropped while it runs changes only the fields.
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, video);
}

} // namespace clipwerk::panels
