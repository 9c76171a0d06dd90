#include "CliArgs.h"

#include "io/FileIo.h"

namespace clipwerk::cli {

namespace {

bool TakeValue(const std::vector<std::string>& argv, size_t& i, const std::string& arg,
               const std::string& name, std::string& value, CParseResult& result)
{
    const std::string withEq = name + "=";
    if (arg.rfind(withEq, 0) == 0) {
        value = arg.substr(withEq.size());
        return true;
    }
    if (i + 1 >= argv.size()) {
        result = {ParseStatus::Usage, "option " + name + " needs a value"};
        return false;
    }
    value = argv[++i];
    return true;
}

bool Matches(const std::string& arg, const std::string& name)
{
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

} // namespace

CParseResult ParseCommandLine(const std::vector<std::string>& argv, CCliArgs& args)
{
    CParseResult result;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            args.help = true;
        } else if (arg == "-V" || arg == "--version") {
            args.version = true;
        } else if (arg == "-f" || arg == "--force") {
            args.force = true;
        } else if (arg == "--key") {
            args.key = true;
        } else if (Matches(arg, "--at")) {
            if (!TakeValue(argv, i, arg, "--at", value, result)) {
                return result;
            }
            args.at = io::Utf8ToWide(value);
        } else if (Matches(arg, "--audio")) {
            if (!TakeValue(argv, i, arg, "--audio", value, result)) {
                return result;
            }
            if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(value) < 1) {
                return {ParseStatus::Usage, "--audio takes the number of a sound stream, from 1"};
            }
            args.audio = std::stoi(value);
        } else if (arg == "--plan") {
            args.plan = true;
        } else if (arg == "--key-start") {
            args.keyStart = true;
        } else if (arg == "-q" || arg == "--quiet") {
            args.quiet = true;
        } else if (arg == "-y" || arg == "--yes") {
            args.yes = true;
        } else if (arg == "-o" || Matches(arg, "--output")) {
            if (!TakeValue(argv, i, arg, arg == "-o" ? "-o" : "--output", value, result)) {
                return result;
            }
            if (value.empty()) {
                return {ParseStatus::Usage, "the output path is empty"};
            }
            args.output = io::Utf8ToWide(value);
        } else if (Matches(arg, "--from")) {
            if (!TakeValue(argv, i, arg, "--from", value, result)) {
                return result;
            }
            args.from = io::Utf8ToWide(value);
        } else if (Matches(arg, "--to")) {
            if (!TakeValue(argv, i, arg, "--to", value, result)) {
                return result;
            }
            args.to = io::Utf8ToWide(value);
        } else {
            return {ParseStatus::Usage, "unknown option " + arg};
        }
    }
    if (args.help || args.version) {
        return result;
    }
    if (positional.empty()) {
        return {ParseStatus::Usage, "no command given"};
    }
    args.format = positional[0];
    size_t first = 1;
    if (args.format != "info" && args.format != "picture") {
        if (positional.size() < 2) {
            return {ParseStatus::Usage, "no operation given for " + args.format};
        }
        args.operation = positional[1];
        first = 2;
    }
    for (size_t i = first; i < positional.size(); ++i) {
        args.inputs.push_back(io::Utf8ToWide(positional[i]));
    }
    return result;
}

CClockParse ParseClockTime(const std::wstring& text, bool start)
{
    CClockParse out;
    // Split at the two colons and the optional dot.
    const auto colon1 = text.find(L':');
    const auto colon2 = colon1 == std::wstring::npos ? colon1 : text.find(L':', colon1 + 1);
    if (colon1 == std::wstring::npos || colon2 == std::wstring::npos ||
        text.find(L':', colon2 + 1) != std::wstring::npos) {
        out.message = L"a time is written H:MM:SS or H:MM:SS.mmm";
        return out;
    }
    const auto dot = text.find(L'.', colon2 + 1);
    const std::wstring pieces[4] = {
        text.substr(0, colon1),
        text.substr(colon1 + 1, colon2 - colon1 - 1),
        text.substr(colon2 + 1, dot == std::wstring::npos ? std::wstring::npos : dot - colon2 - 1),
        dot == std::wstring::npos ? L"0" : text.substr(dot + 1),
    };
    for (const auto& piece : pieces) {
        if (piece.empty() || piece.find_first_not_of(L"0123456789") != std::wstring::npos) {
            out.message = L"a time is written H:MM:SS or H:MM:SS.mmm";
            return out;
        }
    }
    // The digits after the dot are a decimal fraction of a second: ".5" is 500 ms.
    std::wstring fraction = pieces[3];
    if (dot != std::wstring::npos) {
        if (fraction.size() > 3) {
            out.message = L"a time has at most three digits after the dot (milliseconds)";
            return out;
        }
        fraction.append(3 - fraction.size(), L'0');
    }
    const int firstField = start ? kStartHours : kEndHours;
    int32_t values[4] = {};
    for (int k = 0; k < 4; ++k) {
        const CTimeFieldResult field = ParseTimeField(firstField + k, k == 3 ? fraction : pieces[k]);
        if (!field.ok) {
            out.message = field.message;
            return out;
        }
        values[k] = field.value;
    }
    out.ok = true;
    out.time = {values[0], values[1], values[2], values[3]};
    return out;
}

} // namespace clipwerk::cli
