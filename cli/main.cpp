// clipwerk-cli: the operations of the window program for scripts and terminals.

#include "CliArgs.h"
#include "CliHost.h"
#include "Commands.h"
#include "io/FileIo.h"
#include "ops/OpsCommon.h"
#include "core/OutputTexts.h"
#include "win/ProcessLimits.h"

#ifdef CLIPWERK_HAVE_FLV
#include "flv/include/Tagloom.h"
#endif

#include <clocale>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <string>
#include <unistd.h>

#ifndef CLIPWERK_VERSION
#define CLIPWERK_VERSION "0"
#endif

using namespace clipwerk;
using namespace clipwerk::cli;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;   // + the signal's number, as shells report a stopped job

const char kUsageLine[] = "usage: clipwerk-cli FORMAT OPERATION [options] FILE...\n"
                          "       clipwerk-cli info FILE...\n"
                          "       clipwerk-cli picture FILE --at TIME [--key] -o OUT.png\n"
                          "Try 'clipwerk-cli --help' for more information.\n";

int Usage(const std::string& why)
{
    std::fprintf(stderr, "clipwerk-cli: %s\n%s", why.c_str(), kUsageLine);
    return kExitUsage;
}

void PrintHelp()
{
    std::printf("usage: clipwerk-cli FORMAT OPERATION [options] FILE...\n"
                "       clipwerk-cli info FILE...\n"
                "       clipwerk-cli picture FILE --at TIME [--key] -o OUT.png\n\n"
                "Separates, unites, joins and cuts movie and sound files without re-encoding.\n\n"
                "Commands:\n");
    for (const auto& command : Commands()) {
        std::printf("  %-4s%-13s%s%s\n", command.format, command.operation, command.inputsHelp,
                    command.takesRange ? " [--from H:MM:SS.mmm] [--to H:MM:SS.mmm]" : "");
    }
    std::printf("  %-4s%-13sFILE...\n\n"
                "Options:\n"
                "  -o, --output PATH   the output file (default: the name the window proposes)\n"
                "      --from TIME     start of an extraction, H:MM:SS.mmm (default 0:00:00.000)\n"
                "      --to TIME       end of an extraction, H:MM:SS.mmm (default: end of the file)\n"
                "      --plan          say where the extraction really starts and ends, write nothing\n"
                "      --key-start     mp4 extract: show from the key frame, not from the asked frame\n"
                "  -f, --force         replace an existing output file\n"
                "  -q, --quiet         no progress display\n"
                "  -y, --yes           answer OK to every question without asking\n"
                "  -h, --help          this text\n"
                "  -V, --version       the program's version\n\n"
                "Union takes the video file first, then the sound file. Ctrl-C (also SIGTERM, SIGHUP)\n"
                "stops a run as the Stop button does: the output is completed with what was written,\n"
                "exit status 128 + the signal's number (130 for Ctrl-C). Outputs are written beside\n"
                "their name as .NAME.clipwerk-XXXXXX and take the name only when complete; the\n"
                "next run to a name removes what a killed run left there.\n"
                "Exit status: 0 done, 1 failed (the error's number and text on stderr), 2 usage.\n",
                "info", "");
}

const CCommand* FindCommand(const CCliArgs& args, std::string& why)
{
    bool formatKnown = false;
    for (const auto& command : Commands()) {
        if (args.format == command.format) {
            formatKnown = true;
            if (args.operation == command.operation) {
                return &command;
            }
        }
    }
    why = formatKnown ? "unknown operation '" + args.operation + "' for " + args.format
                      : "unknown format '" + args.format + "'";
    return nullptr;
}

std::string CheckRange(const CCliArgs& args)
{
    for (int k = 0; k < 2; ++k) {
        const auto& text = k == 0 ? args.from : args.to;
        if (text) {
            const CClockParse parsed = ParseClockTime(*text, k == 0);
            if (!parsed.ok) {
                return std::string(k == 0 ? "--from: " : "--to: ") + io::WideToUtf8(parsed.message);
            }
        }
    }
    return {};
}

int RunCommandLine(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    win::RaiseOpenFileLimit();
    CCliArgs args;
    const CParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), args);
    if (parsed.status == ParseStatus::Usage) {
        return Usage(parsed.message);
    }
    if (args.help) {
        PrintHelp();
        return kExitOk;
    }
    if (args.version) {
        std::printf("clipwerk-cli %s\n", CLIPWERK_VERSION);
        return kExitOk;
    }
    if (args.format == "info") {
        if (args.inputs.empty()) {
            return Usage("info needs at least one file");
        }
        return RunInfo(args.inputs);
    }
    if (args.format == "picture") {
        return RunPicture(args);
    }

    std::string why;
    const CCommand* command = FindCommand(args, why);
    if (command == nullptr) {
        return Usage(why);
    }
    const std::string name = std::string(command->format) + " " + command->operation;
    if (args.inputs.size() < command->minInputs ||
        (command->maxInputs != 0 && args.inputs.size() > command->maxInputs)) {
        return Usage(name + " takes " + command->inputsHelp);
    }
    if (!command->takesRange && (args.from || args.to || args.plan || args.keyStart)) {
        return Usage(name + " takes no --from, --to, --plan or --key-start");
    }
    why = CheckRange(args);
    if (!why.empty()) {
        return Usage(why);
    }

    // A named pipe, a device or a folder is no input: opening a pipe would wait for a writer.
    for (const auto& input : args.inputs) {
        if (ops::PathExists(input) && !ops::IsRegularFile(input)) {
            std::fprintf(stderr, "clipwerk-cli: %s is not a regular file\n", io::WideToUtf8(io::ForDisplay(input)).c_str());
            return kExitFailed;
        }
    }
    const std::wstring named = args.output.empty() ? command->proposeOutput(args) : args.output;
    CRunContext context{args, command->finalOutput(args, named), nullptr};
    const bool namesAnInput = ops::NamesAnInput(context.output, args.inputs);
    // A device, a pipe or a folder is never replaced, with or without --force. A plan
    // writes nothing, so whatever is under the output name does not matter to it.
    if (!args.plan && ops::PathExists(context.output) && !namesAnInput && !ops::IsReplaceableOutput(context.output)) {
        std::fprintf(stderr, "clipwerk-cli: %s: %s\n", io::WideToUtf8(io::ForDisplay(context.output)).c_str(),
                     io::WideToUtf8(OutputProblemText(io::kOutputNotRegular)).c_str());
        return kExitFailed;
    }
    if (!args.plan && ops::PathExists(context.output) && !args.force && !namesAnInput) {
        std::fprintf(stderr, "clipwerk-cli: %s exists; use --force to replace it\n",
                     io::WideToUtf8(io::ForDisplay(context.output)).c_str());
        return kExitFailed;
    }

    // Without --force no output ever replaces a file, also not one that appears meanwhile
    // (another run to the same name): that run then fails with "the output exists".
    io::SetOutputReplacing(args.force);

    CCliHostOptions options;
    options.quiet = args.quiet;
    options.force = args.force;
    options.yes = args.yes;
    options.progressToTerminal = isatty(STDERR_FILENO) != 0;
    options.interactive = isatty(STDIN_FILENO) != 0 && options.progressToTerminal;
    CCliHost host(options, context.output, args.inputs);
    context.host = &host;
    // A stop that came before the run begins ends it before anything is written.
    if (host.StopRequested()) {
        return kExitSignalBase + host.StopSignal();
    }
    const int leftovers = io::RemoveOutputLeftovers(context.output);
    if (leftovers > 0) {
        std::fprintf(stderr, "clipwerk-cli: removed %d temporary file%s that a killed run left beside %s\n", leftovers,
                     leftovers == 1 ? "" : "s", io::WideToUtf8(io::ForDisplay(context.output)).c_str());
    }
    // Ctrl-C also ends the opening of a file, which may walk a damaged movie end to end.
    io::CStopCheckScope stopCheck([] { return g_stopRequested != 0; });

    if (command->prepare != nullptr) {
        const int code = command->prepare(context);
        if (code != 0) {
            host.PrintError(L"", code);
            return kExitFailed;
        }
    }
    const int code = command->run(context);
    if (host.StopRequested()) {
        return kExitSignalBase + host.StopSignal();
    }
    if (code != 0) {
        if (host.ShownErrorCode() == 0) {
            host.PrintError(namesAnInput ? OutputIsInputText() : L"", code);
        }
        return kExitFailed;
    }
    if (args.plan) {
        return kExitOk;
    }
    // A separation of a kind the input does not hold succeeds without writing anything.
    std::error_code ec;
    if (!ops::PathExists(context.output) || std::filesystem::file_size(io::WideToUtf8(context.output), ec) == 0) {
        std::fprintf(stderr, "clipwerk-cli: warning: nothing was written to %s: the input holds no stream of "
                             "the kind this operation keeps\n",
                     io::WideToUtf8(io::ForDisplay(context.output)).c_str());
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: a stop signal in the first moments of the process is a stop, not
    // death by the signal's default action.
    InstallStopHandler();
    // Past the file-size limit (ulimit -f) a write fails with EFBIG and the run ends as on a
    // full disk, with its error and nothing left behind, instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    const int code = RunCommandLine(argc, argv);
    return g_stopRequested != 0 ? kExitSignalBase + static_cast<int>(g_stopRequested) : code;
}
