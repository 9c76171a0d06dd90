#pragma once

#include "core/TimeFields.h"

#include <optional>
#include <string>
#include <vector>

namespace clipwerk::cli {

struct CCliArgs {
    std::string format;      // "avi", "wav", "wmv", "wma", "flv" or "info"
    std::string operation;   // "split-video", "split-audio", "union", "link", "extract"
    std::vector<std::wstring> inputs;
    std::wstring output;     // empty: the panels' proposal
    std::optional<std::wstring> from;   // --from as typed
    std::optional<std::wstring> to;     // --to as typed
    std::optional<std::wstring> at;     // picture: --at as typed
    int audio = 0;           // --audio N: the N-th sound stream (from 1) of AVI files; 0 the default
    bool key = false;        // picture --key: the key frame a cut from --at starts with
    bool force = false;
    bool plan = false;       // --plan: say where the cut lands, write nothing
    bool keyStart = false;   // --key-start: an MP4 cut shows from its key frame, not the asked frame
    bool quiet = false;
    bool yes = false;
    bool help = false;
    bool version = false;
};

enum class ParseStatus { Ok, Usage };

struct CParseResult {
    ParseStatus status = ParseStatus::Ok;
    std::string message;   // why the command line was refused
};

// Splits the command line; knows the options, not the commands.
CParseResult ParseCommandLine(const std::vector<std::string>& argv, CCliArgs& args);

struct CClockTime {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;
};

struct CClockParse {
    bool ok = false;
    CClockTime time;
    std::wstring message;
};

// "H:MM:SS.mmm" (the fraction is optional and has one to three digits) into the four time
// fields of an extraction, each checked against its field's range exactly as the panel
// checks it; start selects the start fields' ranges and messages, else the end fields'.
CClockParse ParseClockTime(const std::wstring& text, bool start);

} // namespace clipwerk::cli
