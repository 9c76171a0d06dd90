#include "MP4CreatorDlg.h"

#include "ops/Mp4Ops.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kMp4Color, "MP4/MOV", "M4A, MP4 or MOV", "MP4", {ops::Container::Mp4}, "MP4/MOV",
                          {&Mp4Filter, ".mp4"}, {&M4aAudioFilter, ".m4a"}, {&Mp4Filter, ".mp4"}};
} // namespace

CMP4CreatorDlg::CMP4CreatorDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CMP4CreatorDlg::Run(int) { OnCombine(); }

void CMP4CreatorDlg::OnCombine()
{
    RunOnce([this] {
        ops::CMp4CreatorOpe ope(*this);
        const std::wstring video = m_videoPath;
        const std::wstring sound = m_soundPath;
        const std::wstring output = m_outputPath;
        ope.Run(video, sound, output);
    });
}

void CMP4CreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".mp4"), QStringLiteral(".m4a"));
}

} // namespace clipwerk::panels
