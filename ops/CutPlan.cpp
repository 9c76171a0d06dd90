#include "CutPlan.h"

#include "core/Texts.h"

#include <cinttypes>
#include <cstdio>

namespace clipwerk::ops {

std::wstring ClockText(int64_t ms)
{
    if (ms < 0) {
        ms = 0;
    }
    wchar_t text[40];
    std::swprintf(text, 40, L"%" PRId64 L":%02d:%02d.%03d", ms / 3600000,
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

std::wstring DescribeCut(const CCutPlan& plan)
{
    const std::wstring from = ClockText(plan.startMs);
    const std::wstring to = ClockText(plan.endMs);
    std::wstring why;
    switch (plan.start) {
    case CutStart::AtAskedTime:
        why = PickText(L"キーフレーム " + from + L" から", L"starts at the key frame at " + from);
        break;
    case CutStart::KeyFrameBefore:
        why = PickText(L"指定時刻 " + ClockText(plan.askedFromMs) + L" の前のキーフレーム " + from + L" から",
                       L"starts at the key frame at " + from + L", before the asked " +
                           ClockText(plan.askedFromMs));
        break;
    case CutStart::SoundFrameBefore:
        why = PickText(L"音声フレームの先頭 " + from + L" から",
                       L"starts at the sound frame at " + from);
        break;
    }
    return PickText(L"区間 ", L"Cut ") + from + L" – " + to + L" (" + why + L")";
}

} // namespace clipwerk::ops
