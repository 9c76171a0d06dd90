#include "Commands.h"

#include "core/PathNames.h"
#include "ops/Mp4Ops.h"

namespace clipwerk::cli {

namespace {

std::wstring ProposeCut(const CCliArgs& args) { return ProposeCutterOutput(args.inputs.at(0)); }
std::wstring ProposeLink(const CCliArgs& args) { return ProposeLinkerOutput(args.inputs.at(0)); }
std::wstring ProposeExtract(const CCliArgs& args) { return ProposeExtractOutput(args.inputs.at(0)); }

// The union keeps the video file's kind: a MOV stays a MOV.
std::wstring ProposeUnion(const CCliArgs& args)
{
    const std::wstring ext = GetExtensionOf(args.inputs.at(0));
    return ProposeCreatorOutput(args.inputs.at(0), ext == L".mov" || ext == L".m4v" ? ext : L".mp4");
}

std::wstring ForceCutExtension(const CCliArgs& args, const std::wstring& named)
{
    return ops::CMp4CutterOpe::OutputFor(named, args.operation == "split-video", args.inputs.at(0));
}

int RunCut(CRunContext& context)
{
    ops::CMp4CutterOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.output, context.args.operation == "split-video");
}

int RunUnion(CRunContext& context)
{
    ops::CMp4CreatorOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.args.inputs.at(1), context.output);
}

int RunLink(CRunContext& context)
{
    ops::CMp4LinkerOpe ope(*context.host);
    return ope.Run(context.args.inputs, context.output);
}

// The plan first (it also refuses an empty section before anything is written); with
// --plan it is all the run does.
int RunExtract(CRunContext& context)
{
    const std::wstring& input = context.args.inputs.at(0);
    const int64_t from = RangeStartMs(context.args);
    const int64_t to = RangeEndMs(context.args, -1);
    ops::CCutPlan plan;
    if (const int code = ops::PlanMp4Cut(input, from, to, plan); code != 0) {
        return code;
    }
    ReportCutPlan(context.args, plan);
    if (context.args.plan) {
        return 0;
    }
    ops::CMp4ExtractOpe ope(*context.host);
    return ope.Run(input, context.output, from, to, context.args.keyStart);
}

} // namespace

void AddMp4Commands(std::vector<CCommand>& commands)
{
    commands.push_back({"mp4", "split-video", 1, 1, "FILE.mp4|FILE.mov", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"mp4", "split-audio", 1, 1, "FILE.mp4|FILE.mov", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"mp4", "union", 2, 2, "VIDEO.mp4 SOUND.m4a|SOUND.mp4", false, ProposeUnion, KeepOutput, nullptr, RunUnion});
    commands.push_back({"mp4", "link", 1, 0, "FILE.mp4...", false, ProposeLink, KeepOutput, nullptr, RunLink});
    commands.push_back({"mp4", "extract", 1, 1, "FILE.mp4 [--key-start]", true, ProposeExtract, KeepOutput, nullptr, RunExtract});
}

} // namespace clipwerk::cli
