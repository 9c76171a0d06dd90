#include "PanelRun.h"

#include "io/FileIo.h"

#include <filesystem>

namespace clipwerk::panels {
namespace {
constexpr int kInputMissing = 1352;
constexpr int kInputIsFolder = 1353;   // or anything else that is no file
} // namespace

void TakeFields(gui::CBaseOpe& panel)
{
    panel.TakeTypedInputs();
    if (!panel.UpdateData(true)) {
        panel.UpdateData(false);
    }
}

bool ClearToRun(gui::CBaseOpe& panel)
{
    namespace fs = std::filesystem;
    for (const std::wstring& input : panel.InputPaths()) {
        std::error_code ec;
        const fs::file_status st = fs::status(io::WideToUtf8(input), ec);
        if (!input.empty() && !fs::is_regular_file(st)) {
            panel.ShowChoiceError(io::ForDisplay(input), fs::exists(st) ? kInputIsFolder : kInputMissing);
            return false;
        }
    }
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
