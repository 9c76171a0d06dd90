#include "AVIExtract.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CAVIExtract::CAVIExtract(QWidget* parent) : gui::CBaseExtract(parent, kAviColor) {}

bool CAVIExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetFormatWords(QStringLiteral("AVI"), QStringLiteral("AVI"));
    OnClicked(1053, [this] { BrowseInput(QString(), AviFilter(), QStringLiteral(".avi")); });
    OnClicked(1059, [this] { BrowseOutput(AviFilter(), QStringLiteral(".avi")); });
    return true;
}

void CAVIExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    // A new input starts from an empty range.
    m_times = CExtractTimes{};
    UpdateData(false);
}

} // namespace clipwerk::panels
