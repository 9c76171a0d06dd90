// Extractions of several sections of one input, and splits into parts: every output is one
// run of the format's own extraction, all of them planned before the first is written.

#include "Commands.h"

#include "core/PathNames.h"
#include "io/FileIo.h"
#include "ops/OpsCommon.h"
#include "ops/Sections.h"
#include "core/OutputTexts.h"

#include "ops/SectionFormats.h"
#ifdef CLIPWERK_HAVE_WMV
#include "wmv/WMVCopy.h"
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace clipwerk::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSignalBase = 128;

using ops::CFormatCut;

ops::CSectionRunOptions RunOptions(const CCliArgs& args)
{
    ops::CSectionRunOptions options;
    options.keyStart = args.keyStart;
    return options;
}

using COutput = ops::CSectionOutput;

int Refuse(const CCliArgs& args, int code, const std::wstring& detail)
{
    CCliHost host(HostOptions(args), L"", args.inputs);
    host.PrintError(detail, code);
    return kExitFailed;
}

// FILE-001.ext: beside the named output, or beside the input when none is named; the
// extension is the one the extraction's own proposal carries.
std::wstring NumberedName(const CCommand& command, const CCliArgs& args, size_t index)
{
    const std::wstring proposal = command.proposeOutput(args);
    const std::wstring& base = args.output.empty() ? args.inputs.at(0) : args.output;
    std::wstring ext = args.output.empty() ? GetExtensionOf(proposal) : GetExtensionOf(args.output);
    if (ext.empty()) {
        ext = GetExtensionOf(proposal);
    }
    return ops::NumberedName(base, ext, index);
}

bool ReadSections(const CCliArgs& args, std::vector<ops::CSection>& sections, ops::CSectionError& error)
{
    for (size_t k = 0; k < args.ranges.size(); ++k) {
        ops::CSection section;
        if (!ops::ParseRangeArgument(args.ranges[k], L"--range " + std::to_wstring(k + 1), section, error)) {
            return false;
        }
        sections.push_back(section);
    }
    if (args.rangesFile) {
        std::ifstream in(io::WideToUtf8(*args.rangesFile), std::ios::binary);
        if (!in) {
            error.detail = io::ForDisplay(*args.rangesFile) + L": the list cannot be read";
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<ops::CSection> listed;
        if (!ops::ParseSectionList(text, listed, error)) {
            error.detail = io::ForDisplay(*args.rangesFile) + L": " + error.detail;
            return false;
        }
        if (listed.empty() && sections.empty()) {
            error.detail = io::ForDisplay(*args.rangesFile) + L": the list holds no section";
            return false;
        }
        for (ops::CSection& section : listed) {
            section.origin = io::ForDisplay(*args.rangesFile) + L" " + section.origin;
        }
        sections.insert(sections.end(), listed.begin(), listed.end());
    }
    return true;
}

// Every output is checked before the first is written: nothing is replaced without
// --force, no device or folder ever, and no input.
bool OutputsAllowed(const CCliArgs& args, const std::vector<COutput>& outputs)
{
    for (const COutput& out : outputs) {
        const std::string shown = io::WideToUtf8(io::ForDisplay(out.path));
        if (ops::NamesAnInput(out.path, args.inputs)) {
            std::fprintf(stderr, "clipwerk-cli: %s: %s\n", shown.c_str(), io::WideToUtf8(OutputIsInputText()).c_str());
            return false;
        }
        if (!ops::PathExists(out.path)) {
            continue;
        }
        if (!ops::IsReplaceableOutput(out.path)) {
            std::fprintf(stderr, "clipwerk-cli: %s: %s\n", shown.c_str(),
                         io::WideToUtf8(OutputProblemText(io::kOutputNotRegular)).c_str());
            return false;
        }
        if (!args.force) {
            std::fprintf(stderr, "clipwerk-cli: %s exists; use --force to replace it\n", shown.c_str());
            return false;
        }
    }
    return true;
}

int WriteOutputs(const CFormatCut& cut, const CCliArgs& args, const std::vector<COutput>& outputs)
{
    // A plan writes nothing, so whatever is under the outputs' names does not matter to it.
    if (!args.plan && !OutputsAllowed(args, outputs)) {
        return kExitFailed;
    }
    for (const COutput& out : outputs) {
        if (args.plan) {
            std::printf("output %s\n", io::WideToUtf8(io::ForDisplay(out.path)).c_str());
        }
        ReportCutPlan(args, out.plan);
    }
    if (args.plan) {
        return kExitOk;
    }
    io::SetOutputReplacing(args.force);
    io::CStopCheckScope stopCheck([] { return g_stopRequested != 0; });
    for (const COutput& out : outputs) {
        CCliHost host(HostOptions(args), out.path, args.inputs);
        if (host.StopRequested()) {
            return kExitSignalBase + host.StopSignal();
        }
        io::RemoveOutputLeftovers(out.path);
        const int code = cut.run(host, RunOptions(args), args.inputs.at(0), out.path, out.fromMs, out.toMs);
        if (host.StopRequested()) {
            return kExitSignalBase + host.StopSignal();
        }
        if (code != 0) {
            if (host.ShownErrorCode() == 0) {
                host.PrintError(L"", code);
            }
            return kExitFailed;
        }
    }
    return kExitOk;
}

// All sections into the one output, in one run.
int WriteJoined(const CFormatCut& cut, const CCliArgs& args, const std::vector<COutput>& sections)
{
    if (!args.plan && !OutputsAllowed(args, {sections.front()})) {
        return kExitFailed;
    }
    if (args.plan) {
        std::printf("output %s\n", io::WideToUtf8(io::ForDisplay(sections.front().path)).c_str());
    }
    ops::CSectionRanges ranges;
    for (const COutput& section : sections) {
        ReportCutPlan(args, section.plan);
        ranges.emplace_back(section.fromMs, section.toMs);
    }
    if (args.plan) {
        return kExitOk;
    }
    io::SetOutputReplacing(args.force);
    io::CStopCheckScope stopCheck([] { return g_stopRequested != 0; });
    CCliHost host(HostOptions(args), sections.front().path, args.inputs);
    io::RemoveOutputLeftovers(sections.front().path);
    const int code = cut.joined(host, RunOptions(args), args.inputs.at(0), sections.front().path, ranges);
    if (host.StopRequested()) {
        return kExitSignalBase + host.StopSignal();
    }
    if (code != 0 && host.ShownErrorCode() == 0) {
        host.PrintError(L"", code);
    }
    return code == 0 ? kExitOk : kExitFailed;
}

int RunSections(const CCommand& command, const CFormatCut& cut, const CCliArgs& args)
{
    const std::wstring& input = args.inputs.at(0);
    std::vector<ops::CSection> sections;
    ops::CSectionError error;
    if (!ReadSections(args, sections, error)) {
        return Refuse(args, ops::kSectionListInvalid, error.detail);
    }
    // Every section's plan from one opening of the input (each opening reads its index again).
    ops::CPlanFunction plan;
    if (const int code = cut.openPlanner(input, plan); code != 0) {
        return Refuse(args, code, io::ForDisplay(input));
    }
    ops::CSectionsPlanned planned = ops::PlanSectionOutputs(plan, sections, args.remove, args.each, cut.joined != nullptr);
    if (planned.code != 0) {
        // Without a detail of its own the refusal comes from reading the input.
        return Refuse(args, planned.code, planned.detail.empty() ? io::ForDisplay(input) : planned.detail);
    }
    for (const ops::CMergedSection& merged : planned.merged) {
        if (!args.quiet) {
            std::fprintf(stderr, "clipwerk-cli: section %zu starts at the key frame at %s, inside the one before: "
                                 "both are kept as one section\n",
                         merged.index + 1, io::WideToUtf8(ops::ClockText(merged.keyMs)).c_str());
        }
    }
    std::vector<COutput>& outputs = planned.outputs;
    for (size_t k = 0; k < outputs.size(); ++k) {
        outputs[k].path = args.each ? NumberedName(command, args, k)
                                    : (args.output.empty() ? command.proposeOutput(args) : args.output);
    }
    // Sections merged into one are still written by the joined run.
    if (args.each || (outputs.size() == 1 && planned.merged.empty())) {
        return WriteOutputs(cut, args, outputs);
    }
    return WriteJoined(cut, args, outputs);
}

int RunSplit(const CCommand& command, const CFormatCut& cut, const CCliArgs& args, std::string& usage)
{
    // The input is opened once for the hundreds of plans a split makes.
    ops::CPlanFunction plan;
    if (const int code = cut.openPlanner(args.inputs.at(0), plan); code != 0) {
        return Refuse(args, code, io::ForDisplay(args.inputs.at(0)));   // the planner reads only the input
    }
    ops::CSplitResult split;
    int64_t value = 0;
    if (args.every) {
        if (!ops::ParseSectionTime(*args.every, value) || value <= 0) {
            usage = "--every: a part's length is seconds or H:MM:SS.mmm, more than 0";
            return -1;
        }
        split = ops::PlanSplitEvery(plan, value);
    } else if (args.size) {
        if (!ops::ParseSizeLimit(*args.size, value)) {
            usage = "--size: a size is bytes, or a number with K, M or G";
            return -1;
        }
        if (!cut.exactSize) {
            return Refuse(args, ops::kSizeUnknownForFormat, L"");
        }
        split = ops::PlanSplitSize(plan, value);
    } else {
        const std::wstring& parts = *args.parts;
        if (parts.empty() || parts.size() > 6 || parts.find_first_not_of(L"0123456789") != std::wstring::npos ||
            std::stoll(parts) < 1) {
            usage = "--parts: the number of parts is a whole number from 1";
            return -1;
        }
        split = ops::PlanSplitParts(plan, std::stoll(parts));
    }
    if (split.code != 0) {
        // Without a detail of its own the refusal comes from reading the input.
        return Refuse(args, split.code, split.detail.empty() ? io::ForDisplay(args.inputs.at(0)) : split.detail);
    }
    for (const std::wstring& warning : split.warnings) {
        std::fprintf(stderr, "clipwerk-cli: warning: %s\n", io::WideToUtf8(warning).c_str());
    }
    std::vector<COutput> outputs;
    for (const ops::CSplitPart& part : split.parts) {
        outputs.push_back({part.fromMs, part.toMs, part.plan, NumberedName(command, args, outputs.size())});
    }
    return WriteOutputs(cut, args, outputs);
}

std::wstring ProposeSplit(const CCliArgs& args)
{
    return args.inputs.at(0);
}

} // namespace

bool WritesSections(const CCliArgs& args)
{
    return args.operation == "split" || !args.ranges.empty() || args.rangesFile || args.each || args.remove ||
           args.every || args.size || args.parts;
}

int RunSectionCommand(const CCommand& command, const CCliArgs& args, std::string& usage)
{
    const std::string name = std::string(command.format) + " " + command.operation;
    const CFormatCut* cut = ops::FindFormatCut(command.format);
    const bool split = args.operation == "split";
    const bool listed = !args.ranges.empty() || args.rangesFile;
    const int splitWays = (args.every ? 1 : 0) + (args.size ? 1 : 0) + (args.parts ? 1 : 0);
    if (cut == nullptr || (args.operation != "extract" && !split)) {
        usage = name + " takes no --range, --ranges, --each, --remove, --every, --size or --parts";
    } else if (split && (splitWays != 1 || listed || args.each || args.remove || args.from || args.to)) {
        usage = name + " takes one of --every TIME, --size SIZE or --parts N, and no sections";
    } else if (!split && (splitWays != 0 || !listed || args.from || args.to)) {
        usage = name + ": --each and --remove go with --range or --ranges, which replace --from and --to";
    }
    if (!usage.empty()) {
        return -1;
    }
#ifdef CLIPWERK_HAVE_WMV
    // The Windows Media reader's diagnostic lines would mix with the terminal's own output.
    wmv::SetDiagnosticSink([](const char*) {});
#endif
    return split ? RunSplit(command, *cut, args, usage) : RunSections(command, *cut, args);
}

void AddSectionCommands(std::vector<CCommand>& commands)
{
    static std::vector<std::string> helps;
    helps.reserve(ops::FormatCuts().size());
    for (const CFormatCut& cut : ops::FormatCuts()) {
        helps.push_back(std::string(cut.inputHelp) + " --every TIME|--size SIZE|--parts N");
        // Written by RunSectionCommand: several outputs, each with its own run.
        commands.push_back({cut.format, "split", 1, 1, helps.back().c_str(), false, ProposeSplit, KeepOutput, nullptr, nullptr});
    }
}

} // namespace clipwerk::cli
