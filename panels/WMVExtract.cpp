#include "WMVExtract.h"

#include "DecCompWMV.h"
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
    LoadSourceLength();
}

void CWMVExtract::LoadSourceLength()
{
    ClearTimeFields(false);
    wmv::CDecCompWMV reader;
    const int code = reader.Open(m_inputPath, 0, ~wmf::QWORD{0});
    if (code == 0) {
        // The duration is in 100-ns units.
        SetTimeFields(true, static_cast<double>(reader.GetDuration()) / 10000000.0);
    } else {
        ClearTimeFields(true);
        m_inputPath.clear();
        m_outputPath.clear();
    }
    UpdateData(false);
    reader.Close();
    if (code != 0) {
        ShowChoiceError(L"", code);
    }
}

} // namespace clipwerk::panels
