#include "FLVExtract.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CFLVExtract::CFLVExtract(QWidget* parent) : gui::CBaseExtract(parent, kFlvColor) {}

bool CFLVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetDropFormats({ops::Container::Flv}, QStringLiteral("FLV"));
    SetFormatWords(QStringLiteral("FLV"), QStringLiteral("FLV"));
    OnClicked(1053, [this] { BrowseInput(QString(), FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1059, [this] { BrowseOutput(FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1063, [this] { OnExtract(); });
    return true;
}

void CFLVExtract::OnExtract()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    if (QWidget* run = GetDlgItem(gui::kIdRun)) {
        run->setEnabled(false);
    }
    ops::CFlvExtractOpe ope(*this);
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, m_times.StartMs(), m_times.EndMs());
}

} // namespace clipwerk::panels
