#pragma once

#include "CliArgs.h"
#include "CliHost.h"
#include "ops/CutPlan.h"

#include <string>
#include <vector>

namespace clipwerk::cli {

// What a command needs to run: the parsed line, the final output path and the host.
struct CRunContext {
    const CCliArgs& args;
    std::wstring output;
    CCliHost* host = nullptr;
};

// One "FORMAT OPERATION" pair of the command line.
struct CCommand {
    const char* format;
    const char* operation;
    size_t minInputs;
    size_t maxInputs;       // 0: no limit
    const char* inputsHelp; // "FILE", "VIDEO SOUND", "FILE..."
    bool takesRange;        // --from/--to
    // The output path when -o is missing: the panel's proposal for these inputs.
    std::wstring (*proposeOutput)(const CCliArgs& args);
    // The path the run writes, given the one named (the separations force the extension).
    std::wstring (*finalOutput)(const CCliArgs& args, const std::wstring& named);
    // Work that happens when the panel's input is chosen (the extraction fills its range):
    // returns an error code; may be null.
    int (*prepare)(CRunContext& context);
    // The run itself: the result code of the operation.
    int (*run)(CRunContext& context);
};

// The commands of the formats whose layers are built in; each format adds its own.
const std::vector<CCommand>& Commands();
void AddFlvCommands(std::vector<CCommand>& commands);
void AddAviCommands(std::vector<CCommand>& commands);
void AddWmvCommands(std::vector<CCommand>& commands);
void AddMp4Commands(std::vector<CCommand>& commands);
// "FORMAT split" for every format whose extraction splits (cli/SectionCommands.cpp).
void AddSectionCommands(std::vector<CCommand>& commands);

// The line asks for several outputs or several sections: --range, --ranges, --each,
// --remove, or a split.
bool WritesSections(const CCliArgs& args);
// Plans every section or part, checks every output, then writes them one by one: the exit
// status, or -1 with usage set when the line is not one the command takes.
int RunSectionCommand(const CCommand& command, const CCliArgs& args, std::string& usage);

// The `info` command: returns the exit status.
int RunInfo(const std::vector<std::wstring>& files);
// The `picture` command: the frame shown at --at (with --key the key frame a cut from there
// starts with) as a PNG file.
int RunPicture(const CCliArgs& args);

// Shared by the command files.
// The terminal host's options for this line: progress and questions only on a terminal.
CCliHostOptions HostOptions(const CCliArgs& args);
std::wstring KeepOutput(const CCliArgs& args, const std::wstring& named);
// The extraction range in milliseconds from --from/--to; a missing --from is 0, a missing
// --to is endWhenMissing.
int64_t RangeStartMs(const CCliArgs& args);
int64_t RangeEndMs(const CCliArgs& args, int64_t endWhenMissing);
CClockTime RangeStart(const CCliArgs& args);
CClockTime RangeEnd(const CCliArgs& args, const CClockTime& whenMissing);
// An extraction's cut before its run: with --plan the whole plan on stdout (the run then
// writes nothing), else its one line on stderr unless --quiet.
void ReportCutPlan(const CCliArgs& args, const ops::CCutPlan& plan);

} // namespace clipwerk::cli
