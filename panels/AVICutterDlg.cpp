#include "AVICutterDlg.h"

#include "ops/AviSplit.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CAVICutterDlg::CAVICutterDlg(QWidget* parent) : gui::CBaseCutter(parent, kAviColor) {}

bool CAVICutterDlg::OnInitDialog()
{
    CBaseCutter::OnInitDialog();
    SetDropFormats({ops::Container::Avi}, QStringLiteral("AVI"));
    SetFormatWords(QStringLiteral("AVI"), QStringLiteral("AVI or WAV"));
    OnClicked(1053, [this] { BrowseInput(QString(), AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter() + WavFilter(), QStringLiteral(".avi")); });
    OnClicked(1061, [this] { OnCut(true); });
    OnClicked(1062, [this] { OnCut(false); });
    return true;
}

void CAVICutterDlg::OnCut(bool video)
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    // An empty field stays empty: no input was chosen, and a bare extension would name a
    // hidden file in the current folder.
    if (!m_outputPath.empty()) {
        m_outputPath = ops::CAviCutterOpe::OutputFor(m_outputPath, video);
    }
    UpdateData(false);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CAviCutterOpe ope(*this);
    // The work gets its own copies: a file dropped while it runs changes only the fields.
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, video);
}

} // namespace clipwerk::panels
