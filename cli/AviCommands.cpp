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

ops::CFieldTime ToField(const CClockTime& t)
{
    return {t.hours, t.minutes, t.seconds, t.milliseconds};
}

CClockTime ToClock(const ops::CFieldTime& t)
{
    return {t.hours, t.minutes, t.seconds, t.milliseconds};
}

std::string FormatField(const ops::CFieldTime& t)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%03d", t.hours, t.minutes, t.seconds, t.milliseconds);
    return text;
}

std::wstring ProposeCut(const CCliArgs& args) { return ProposeCutterOutput(args.inputs.at(0)); }
std::wstring ProposeLink(const CCliArgs& args) { return ProposeLinkerOutput(args.inputs.at(0)); }
std::wstring ProposeExtract(const CCliArgs& args) { return ProposeExtractOutput(args.inputs.at(0)); }
std::wstring ProposeUnion(const CCliArgs& args) { return ProposeCreatorOutput(args.inputs.at(0), L".avi"); }

std::wstring ForceCutExtension(const CCliArgs& args, const std::wstring& named)
{
    return ops::CAviCutterOpe::OutputFor(named, args.operation == "split-video");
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

// Choosing the input fills the range with the file's span, as the panel's fields show it;
// --from and --to replace what the user would type over.
int RunAviExtract(CRunContext& context)
{
    ops::CAviExtractOpe ope(*context.host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    const int chosen = ope.ChooseInput(context.args.inputs.at(0), start, end);
    if (chosen != 0) {
        return chosen;
    }
    if (context.args.from) {
        start = ToField(RangeStart(context.args));
    }
    const ops::CFieldTime requested = start;
    const int code = ope.Run(context.args.inputs.at(0), context.output, start, ToField(RangeEnd(context.args, ToClock(end))));
    if (code == 0 && !context.args.quiet &&
        (requested.hours != start.hours || requested.minutes != start.minutes || requested.seconds != start.seconds ||
         requested.milliseconds != start.milliseconds)) {
        std::fprintf(stderr, "clipwerk-cli: the section starts at the key frame at %s\n", FormatField(start).c_str());
    }
    return code;
}

int RunWavExtract(CRunContext& context)
{
    ops::CWavExtractOpe ope(*context.host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    const int chosen = ope.ChooseInput(context.args.inputs.at(0), start, end);
    if (chosen != 0) {
        return chosen;
    }
    return ope.Run(context.args.inputs.at(0), context.output, ToField(RangeStart(context.args)),
                   ToField(RangeEnd(context.args, ToClock(end))));
}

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
