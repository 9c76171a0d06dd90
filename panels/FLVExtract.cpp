#include "FLVExtract.h"

#include "ops/FlvOps.h"
#include "PanelFormats.h"

namespace clipwerk::panels {
namespace {
const CPanelLook kLook = {kFlvColor, "FLV", "", "FLV", {ops::Container::Flv}, "FLV", {&FlvFilter, ".flv"}, {},
                          {&FlvFilter, ".flv"}};
} // namespace

CFLVExtract::CFLVExtract(QWidget* parent) : CPanelBase(parent, kLook) {}

void CFLVExtract::Run(int) { OnExtract(); }

void CFLVExtract::OnExtract()
{
    RunOnce([this] {
        if (QWidget* run = GetDlgItem(gui::kIdRun)) {
            run->setEnabled(false);
        }
        ops::CFlvExtractOpe ope(*this);
        const std::wstring input = m_inputPath;
        const std::wstring output = m_outputPath;
        ope.Run(input, output, m_times.StartMs(), m_times.EndMs());
    });
}

} // namespace clipwerk::panels
