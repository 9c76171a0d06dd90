#include "Commands.h"

#include "ops/AviExtract.h"
#include "ops/AviLink.h"
#include "ops/AviSplit.h"
#include "ops/AviUnion.h"
#include "io/FileIo.h"
#include "core/PathNames.h"

#include <cstdio>

namespace clipwerk::cli {

namespace {

std::wstring ProposeCut(const CCliArgs& args) { return ProposeCutterOutput(args.inputs.at(0)); }
std::wstring ProposeLink(const CCliArgs& args) { return ProposeLinkerOutput(args.inputs.at(0)); }
std::wstring ProposeExtract(const CCliArgs& args) { return ProposeExtractOutput(args.inputs.at(0)); }
std::wstring ProposeUnion(const CCliArgs& args) { return ProposeCreatorOutput(args.inputs.at(0), L".avi"); }

std::wstring ForceCutExtension(const CCliArgs& args, const std::wstring& named)
{
    // The video always becomes ".avi". For the sound, the proposed name and a name without
    // extension get the extension of what the run writes; a name given with another one is
    // kept, and the run refuses it.
    const bool video = args.operation == "split-video";
    if (!video && !args.output.empty() && !GetExtensionOf(named).empty()) {
        return named;
    }
    return ops::CAviCutterOpe::OutputFor(named, video, args.inputs.at(0));
}

int RunCut(CRunContext& context)
{
    ops::CAviCutterOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.output, context.args.operation == "split-video");
}

int RunUnion(CRunContext& context)
{
    ops::CAviCreatorOpe ope(*context.host);
    return ope.Run(context.args.inputs.at(0), context.args.inputs.at(1), context.output);
}

int RunAviLink(CRunContext& context)
{
    ops::CAviLinkerOpe ope(*context.host);
    return ope.Run(context.args.inputs, context.output);
}

int RunWavLink(CRunContext& context)
{
    ops::CWavLinkerOpe ope(*context.host);
    return ope.Run(context.args.inputs, context.output);
}

// --from (0 when missing) and --to (the file's real end when missing) give the range. The
// plan is said first (reading it refuses an input the panel would refuse when it is chosen):
// with --plan it is all that happens.
template <typename Ope>
int RunExtract(CRunContext& context, int (*plan)(const std::wstring&, int64_t, int64_t, ops::CCutPlan&))
{
    const std::wstring& input = context.args.inputs.at(0);
    Ope ope(*context.host);
    const int64_t fromMs = RangeStartMs(context.args);
    const int64_t toMs = RangeEndMs(context.args, -1);
    ops::CCutPlan cut;
    const int code = plan(input, fromMs, toMs, cut);
    if (code != 0) {
        // The plan reads only the input: whatever it refuses is about that file.
        context.host->PrintError(io::ForDisplay(input), code);
        return code;
    }
    ReportCutPlan(context.args, cut);
    if (context.args.plan) {
        return 0;
    }
    return ope.Run(input, context.output, fromMs, toMs);
}

int RunAviExtract(CRunContext& context) { return RunExtract<ops::CAviExtractOpe>(context, ops::PlanAviCut); }
int RunWavExtract(CRunContext& context) { return RunExtract<ops::CWavExtractOpe>(context, ops::PlanWavCut); }

} // namespace

void AddAviCommands(std::vector<CCommand>& commands)
{
    commands.push_back({"avi", "split-video", 1, 1, "FILE.avi", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"avi", "split-audio", 1, 1, "FILE.avi", false, ProposeCut, ForceCutExtension, nullptr, RunCut});
    commands.push_back({"avi", "union", 2, 2, "VIDEO.avi SOUND.wav|SOUND.avi", false, ProposeUnion, KeepOutput, nullptr, RunUnion});
    commands.push_back({"avi", "link", 1, 0, "FILE.avi...", false, ProposeLink, KeepOutput, nullptr, RunAviLink});
    commands.push_back({"avi", "extract", 1, 1, "FILE.avi", true, ProposeExtract, KeepOutput, nullptr, RunAviExtract});
    commands.push_back({"wav", "link", 1, 0, "FILE.wav|FILE.avi...", false, ProposeLink, KeepOutput, nullptr, RunWavLink});
    commands.push_back({"wav", "extract", 1, 1, "FILE.wav|FILE.avi", true, ProposeExtract, KeepOutput, nullptr, RunWavExtract});
}

} // namespace clipwerk::cli
