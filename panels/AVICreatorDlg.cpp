#include "AVICreatorDlg.h"

#include "ops/AviUnion.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kAviColor, "AVI", "AVI or WAV", "AVI", {ops::Container::Avi, ops::Container::Wav},
                          "AVI or WAV", {&AviFilter, ".avi"}, {&WavAudioFilter, ".wav"}, {&AviFilter, ".avi"}};
} // namespace

CAVICreatorDlg::CAVICreatorDlg(QWidget* parent) : CPanelBase(parent, kLook) {}

void CAVICreatorDlg::Run(int) { OnCombine(); }

void CAVICreatorDlg::OnCombine()
{
    RunOnce([this] {
        ops::CAviCreatorOpe ope(*this);
        // The work gets its own copies: a file dropped while it runs changes only the fields.
        const std::wstring video = m_videoPath;
        const std::wstring sound = m_soundPath;
        const std::wstring output = m_outputPath;
        ope.Run(video, sound, output);
    });
}

void CAVICreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".avi"), QStringLiteral(".wav"));
}

} // namespace clipwerk::panels
