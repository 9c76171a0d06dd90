#include "MP4Extract.h"

#include "ops/MediaInfo.h"
#include "ops/Mp4Ops.h"
#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CMP4Extract::CMP4Extract(QWidget* parent) : gui::CBaseExtract(parent, kMp4Color) {}

bool CMP4Extract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetFormatWords(QStringLiteral("MP4/MOV"), QStringLiteral("MP4/MOV"));
    OnClicked(1053, [this] { BrowseInput(QString(), Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1059, [this] { BrowseOutput(Mp4Filter(), QStringLiteral(".mp4")); });
    OnClicked(1063, [this] { OnExtract(); });
    return true;
}

void CMP4Extract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    ops::CMediaInfo info;
    if (ops::ReadMediaInfo(path.toStdWString(), info) == 0 && info.durationSeconds > 0) {
        SetTimeFields(true, info.durationSeconds);
        UpdateData(false);
    }
}

void CMP4Extract::OnExtract()
{
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    ops::CMp4ExtractOpe ope(*this);
    const std::wstring input = m_inputPath;
    const std::wstring output = m_outputPath;
    ope.Run(input, output, m_times.StartMs(), m_times.EndMs(), false);
}

} // namespace clipwerk::panels
