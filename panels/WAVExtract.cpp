#include "WAVExtract.h"

#include "ops/AviExtract.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kWavColor, "WAV", "", "WAV", {ops::Container::Wav, ops::Container::Avi}, "WAV or AVI",
                          {&WavAudioFilter, ".wav"}, {}, {&WavFilter, ".wav"}, "wav"};
} // namespace

CWAVExtract::CWAVExtract(QWidget* parent) : CSpanExtract(parent, kLook) {}

void CWAVExtract::Run(int) { OnExtract(); }

void CWAVExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    ops::CWavExtractOpe chooser(*this);
    ShowChosenSpan(chooser);
}

void CWAVExtract::OnExtract()
{
    RunOnce([this] {
        ops::CWavExtractOpe ope(*this);
        const std::wstring input = m_inputPath;
        const std::wstring output = m_outputPath;
        ope.Run(input, output, m_times.StartMs(), EndMsOf(m_times));
    });
}

int CWAVExtract::PlanCut(ops::CCutPlan& plan)
{
    return ops::PlanWavCutTimes(m_inputPath, PlanTimes().StartMs(), EndMsOf(PlanTimes()), plan);
}

} // namespace clipwerk::panels
