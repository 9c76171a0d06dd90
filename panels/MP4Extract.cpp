#include "MP4Extract.h"

#include "ops/MediaInfo.h"
#include "ops/Mp4Ops.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kMp4Color, "MP4/MOV", "", "MP4/MOV", {ops::Container::Mp4}, "MP4/MOV", {&Mp4Filter, ".mp4"}, {},
                          {&Mp4Filter, ".mp4"}, "mp4"};
} // namespace

CMP4Extract::CMP4Extract(QWidget* parent) : CPanelBase(parent, kLook) {}

void CMP4Extract::Run(int) { OnExtract(); }

void CMP4Extract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    ops::CMediaInfo info;
    if (ops::ReadMediaInfo(path.toStdWString(), info) == 0 && info.durationSeconds > 0) {
        SetTimeFields(true, info.durationSeconds);
        // The end shown stands for the file's real end, not its time cut to milliseconds.
        RememberShownEnd();
        UpdateData(false);
    }
}

int CMP4Extract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanMp4Cut(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

void CMP4Extract::OnExtract()
{
    RunOnce([this] {
        ops::CMp4ExtractOpe ope(*this);
        const std::wstring input = m_inputPath;
        const std::wstring output = m_outputPath;
        ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times), false);
    });
}

} // namespace clipwerk::panels
