#include "Commands.h"

#include "core/TimeFields.h"
#include "io/FileIo.h"

#include <cinttypes>
#include <cstdio>
#include <unistd.h>

namespace clipwerk::cli {

const std::vector<CCommand>& Commands()
{
    static const std::vector<CCommand> commands = [] {
        std::vector<CCommand> list;
#ifdef CLIPWERK_HAVE_AVI
        AddAviCommands(list);
#endif
#ifdef CLIPWERK_HAVE_WMV
        AddWmvCommands(list);
#endif
#ifdef CLIPWERK_HAVE_FLV
        AddFlvCommands(list);
#endif
#ifdef CLIPWERK_HAVE_MP4
        AddMp4Commands(list);
#endif
        AddSectionCommands(list);
        return list;
    }();
    return commands;
}

CCliHostOptions HostOptions(const CCliArgs& args)
{
    CCliHostOptions options;
    options.quiet = args.quiet;
    options.force = args.force;
    options.yes = args.yes;
    options.progressToTerminal = isatty(STDERR_FILENO) != 0;
    options.interactive = isatty(STDIN_FILENO) != 0 && options.progressToTerminal;
    return options;
}

std::wstring KeepOutput(const CCliArgs&, const std::wstring& named)
{
    return named;
}

CClockTime RangeStart(const CCliArgs& args)
{
    return args.from ? ParseClockTime(*args.from, true).time : CClockTime{};
}

CClockTime RangeEnd(const CCliArgs& args, const CClockTime& whenMissing)
{
    return args.to ? ParseClockTime(*args.to, false).time : whenMissing;
}

int64_t RangeStartMs(const CCliArgs& args)
{
    const CClockTime t = RangeStart(args);
    return TimeToMilliseconds(t.hours, t.minutes, t.seconds, t.milliseconds);
}

int64_t RangeEndMs(const CCliArgs& args, int64_t endWhenMissing)
{
    if (!args.to) {
        return endWhenMissing;
    }
    const CClockTime t = RangeEnd(args, {});
    return TimeToMilliseconds(t.hours, t.minutes, t.seconds, t.milliseconds);
}

void ReportCutPlan(const CCliArgs& args, const ops::CCutPlan& plan)
{
    const std::string line = io::WideToUtf8(ops::DescribeCut(plan));
    if (!args.plan) {
        if (!args.quiet) {
            std::fprintf(stderr, "clipwerk-cli: %s\n", line.c_str());
        }
        return;
    }
    std::printf("%s\n", line.c_str());
    std::printf("start-ms %" PRId64 "\nend-ms %" PRId64 "\n", plan.startMs, plan.endMs);
    for (const ops::CStreamCut& stream : plan.streams) {
        std::printf("%s %" PRId64 "\n", io::WideToUtf8(stream.kind).c_str(), stream.samples);
    }
    if (plan.expectedBytes > 0) {
        std::printf("bytes %" PRId64 "\n", plan.expectedBytes);
    }
}

} // namespace clipwerk::cli
