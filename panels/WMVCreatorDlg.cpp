#include "WMVCreatorDlg.h"

#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kWmvColor, "WMV", "WMV or WMA", "WMV", {ops::Container::Asf}, "WMV or WMA",
                          {&WmvFilter, ".wmv"}, {&WmaAudioFilter, ".wma"}, {&WmvFilter, ".wmv"}};
} // namespace

CWMVCreatorDlg::CWMVCreatorDlg(QWidget* parent) : CPanelBase(parent, kLook), m_ope(*this) {}

CWMVCreatorDlg::~CWMVCreatorDlg() { WaitForWorker(); }

void CWMVCreatorDlg::Run(int) { OnCombine(); }

void CWMVCreatorDlg::OnCombine()
{
    RunOnce([this] { StartOnWorker(m_ope, [this] { return m_ope.Start(m_videoPath, m_soundPath, m_outputPath); }); });
}

void CWMVCreatorDlg::OnDropFile(const QString& path)
{
    AssignFile(path, QStringLiteral(".wmv"), QStringLiteral(".wma"));
}

} // namespace clipwerk::panels
