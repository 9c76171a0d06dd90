#include "Commands.h"

#include "core/PathNames.h"
#include "io/FileIo.h"
#include "wmv/WMVCopy.h"
#include "ops/WmvExtract.h"
#include "ops/WmvLink.h"
#include "ops/WmvSplit.h"

#include <cstdio>

namespace clipwerk::cli {

namespace {


// The reader's diagnostic lines would mix with the terminal's own output; what it changes of
// the inputs' times the operation says as a warning.
void Quiet(const CRunContext&)
{
    wmv::SetDiagnosticSink([](const char*) {});
}

std::wstring ProposeCut(const CCliArgs& args) { return ProposeCutterOutput(args.inputs.at(0)); }
std::wstring ProposeLink(const CCliArgs& args) { return ProposeLinkerOutput(args.inputs.at(0)); }
std::wstring ProposeExtract(const CCliArgs& args) { return ProposeExtractOutput(args.inputs.at(0)); }
std::wstring ProposeUnion(const CCliArgs& args) { return ProposeCreatorOutput(args.inputs.at(0), L".wmv"); }

std::wstring ForceCutExtension(const CCliArgs& args, const std::wstring& named)
{
    return ops::CWmvCutterOpe::OutputFor(named, args.operation == "split-video");
}

int RunCut(CRunContext& context)
{
    Quiet(context);
    ops::CWmvCutterOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.output, context.args.operation == "split-video");
}

int RunUnion(CRunContext& context)
{
    Quiet(context);
    ops::CWmvCreatorOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.args.inputs.at(1), context.output);
}

int RunLink(CRunContext& context)
{
    Quiet(context);
    ops::CWmvLinkerOpe ope(*context.host);
    return ope.Run(context.args.inputs, context.output);
}

// Choosing the input is what the panel does first (and refuses a source it cannot open).
// Without --to the copy goes on to the last sample: the end the panel fills in is the
// header's duration, cut to milliseconds, and samples may lie beyond it. The plan is made
// once: --plan prints it, a run prints its line and keeps what it says.
int RunExtract(CRunContext& context)
{
    Quiet(context);
    ops::CWmvExtractOpe ope(*context.host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    const std::wstring& input = context.args.inputs.at(0);
    const int chosen = ope.ChooseInput(input, start, end);
    if (chosen != 0) {
        return chosen;
    }
    ops::CWmvCut cut;
    // The counts only for --plan: a run needs where the cut starts and ends.
    const int planned = ops::PlanWmvSection(input, RangeStartMs(context.args),
                                            context.args.to ? RangeEndMs(context.args, -1) : -1, cut, context.args.plan);
    if (planned != 0) {
        return planned;
    }
    ReportCutPlan(context.args, cut.plan);
    if (context.args.plan) {
        return 0;
    }
    return ope.Run(input, context.output, cut);
}
} // namespace

void AddWmvCommands(std::vector<CCommand>& commands)
{
    commands.push_back({"wmv", "split-video", 1, 1, "FILE.wmv", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"wmv", "split-audio", 1, 1, "FILE.wmv", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"wmv", "union", 2, 2, "VIDEO.wmv SOUND.wma|SOUND.wmv", false, ProposeUnion, KeepOutput, nullptr, RunUnion});
    commands.push_back({"wmv", "link", 1, 0, "FILE.wmv...", false, ProposeLink, KeepOutput, nullptr, RunLink});
    commands.push_back({"wmv", "extract", 1, 1, "FILE.wmv", true, ProposeExtract, KeepOutput, nullptr, RunExtract});
    // The sound group shows the same connection and extraction panels.
    commands.push_back({"wma", "link", 1, 0, "FILE.wma...", false, ProposeLink, KeepOutput, nullptr, RunLink});
    commands.push_back({"wma", "extract", 1, 1, "FILE.wma", true, ProposeExtract, KeepOutput, nullptr, RunExtract});
}

} // namespace clipwerk::cli
