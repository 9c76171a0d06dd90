#include "Commands.h"

#include "core/TimeFields.h"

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
        return list;
    }();
    return commands;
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

} // namespace clipwerk::cli
