#include "PanelRun.h"

namespace clipwerk::panels {

void TakeFields(gui::CBaseOpe& panel)
{
    if (!panel.UpdateData(true)) {
        panel.UpdateData(false);
    }
}

bool MayWriteOutput(gui::CBaseOpe& panel)
{
    if (panel.OutputPath().empty()) {
        return true;
    }
    std::vector<std::wstring> inputs;
    for (const std::wstring& input : panel.InputPaths()) {
        if (!input.empty()) {
            inputs.push_back(input);
        }
    }
    if (ops::NamesAnInput(panel.OutputPath(), inputs)) {
        // The running state's entry tells the user and leaves the panel idle.
        return panel.TryStartRun();
    }
    return panel.ConfirmReplace();
}

ops::CFieldTime StartOf(const CExtractTimes& times)
{
    return {times.values[kStartHours], times.values[kStartMinutes], times.values[kStartSeconds],
            times.values[kStartMilliseconds]};
}

ops::CFieldTime EndOf(const CExtractTimes& times)
{
    return {times.values[kEndHours], times.values[kEndMinutes], times.values[kEndSeconds],
            times.values[kEndMilliseconds]};
}

void PutTime(CExtractTimes& times, bool end, const ops::CFieldTime& t)
{
    const int first = end ? kEndHours : kStartHours;
    times.values[first] = t.hours;
    times.values[first + 1] = t.minutes;
    times.values[first + 2] = t.seconds;
    times.values[first + 3] = t.milliseconds;
}

} // namespace clipwerk::panels
