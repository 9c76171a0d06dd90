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
    m_times = CExtractTimes{};
    const int32_t code = m_reader.Open(m_inputPath);
    if (code != 0) {
        m_inputPath.clear();
        m_outputPath.clear();
        m_frameRate = 0.0;
        UpdateData(false);
        ShowChoiceError(L"", code);
        m_reader.Close();
        return;
    }
    m_frameRate = m_reader.GetFrameRate();
    // A stream without a usable rate cannot be timed: its range stays 0 to 0.
    if (m_frameRate > 0.0) {
        SetTimeFields(true, static_cast<double>(m_reader.GetLength()) / m_frameRate);
        SetTimeFields(false, static_cast<double>(m_reader.GetStart()) / m_frameRate);
    }
    UpdateData(false);
    m_reader.Close();
}

} // namespace clipwerk::panels
