#include "Commands.h"

#include "ops/FlvOps.h"
#include "core/PathNames.h"

#include <cstdint>

namespace clipwerk::cli {

namespace {

std::wstring ProposeCut(const CCliArgs& args)
{
    return ProposeCutterOutput(args.inputs.at(0));
}

std::wstring ForceCutExtension(const CCliArgs& args, const std::wstring& named)
{
    // The proposed name, and a name without extension, get the extension of what the run
    // writes; a name given with another one is kept, and the run refuses it.
    if (!args.output.empty() && !GetExtensionOf(named).empty()) {
        return named;
    }
    return ops::CFlvCutterOpe::OutputFor(named, args.operation == "split-video", args.inputs.at(0));
}

int RunCut(CRunContext& context)
{
    ops::CFlvCutterOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.output, context.args.operation == "split-video");
}

std::wstring ProposeLink(const CCliArgs& args)
{
    return ProposeLinkerOutput(args.inputs.at(0));
}

int RunLink(CRunContext& context)
{
    ops::CFlvLinkerOpe ope(*context.host);
    return ope.Run(context.args.inputs, context.output);
}

std::wstring ProposeExtract(const CCliArgs& args)
{
    return ProposeExtractOutput(args.inputs.at(0));
}

int RunExtract(CRunContext& context)
{
    const CCliArgs& args = context.args;
    // Without --to the section runs to the end of the file.
    const int64_t from = RangeStartMs(args);
    const int64_t to = RangeEndMs(args, -1);
    if (args.plan) {
        ops::CCutPlan plan;
        const int code = ops::PlanFlvCut(args.inputs.at(0), from, to, plan);
        if (code == 0) {
            ReportCutPlan(args, plan);
        }
        return code;
    }
    ops::CFlvExtractOpe ope(*context.host);
    ope.SetPlanReport([&args](const ops::CCutPlan& plan) { ReportCutPlan(args, plan); });
    return ope.Run(args.inputs.at(0), context.output, from, to);
}

} // namespace

void AddFlvCommands(std::vector<CCommand>& commands)
{
    commands.push_back({"flv", "split-video", 1, 1, "FILE.flv", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"flv", "split-audio", 1, 1, "FILE.flv", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    // One file is not a connection: the panel does nothing with fewer than two.
    commands.push_back({"flv", "link", 2, 0, "FILE.flv FILE.flv...", false, ProposeLink, KeepOutput, nullptr, RunLink});
    commands.push_back({"flv", "extract", 1, 1, "FILE.flv", true, ProposeExtract, KeepOutput, nullptr, RunExtract});
}

} // namespace clipwerk::cli
