#include "WMVExtract.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CWMVExtract::CWMVExtract(QWidget* parent) : gui::CBaseExtract(parent, kWmvColor) {}

bool CWMVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetFormatWords(QStringLiteral("WMV or WMA"), QStringLiteral("WMV or WMA"));
    OnClicked(1053, [this] { BrowseInput(QString(), WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1059, [this] { BrowseOutput(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    return true;
}

void CWMVExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    // A new input starts its range at the beginning.
    for (int f = kStartHours; f <= kStartMilliseconds; ++f) {
        m_times.values[f] = 0;
    }
    UpdateData(false);
}

} // namespace clipwerk::panels
