#include "PanelRun.h"

#include "core/OutputTexts.h"
#include "core/Texts.h"
#include "dialogs/DialogBuilder.h"
#include "dialogs/UiServices.h"
#include "io/FileIo.h"

#include <filesystem>

namespace clipwerk::panels {
namespace {
constexpr int kInputMissing = 1352;
constexpr int kInputIsFolder = 1353;   // or anything else that is no file
constexpr int kOutputNameTaken = 1380;  // an output's name is taken by a folder, device, ...

std::vector<std::wstring> ChosenInputs(gui::CBaseOpe& panel)
{
    std::vector<std::wstring> inputs;
    for (const std::wstring& input : panel.InputPaths()) {
        if (!input.empty()) {
            inputs.push_back(input);
        }
    }
    return inputs;
}

bool ClearOutputToRun(gui::CBaseOpe& panel)
{
    if (panel.OutputPath().empty()) {
        return true;
    }
    if (ops::NamesAnInput(panel.OutputPath(), ChosenInputs(panel))) {
        // The running state's entry tells the user and leaves the panel idle.
        return panel.TryStartRun();
    }
    return panel.ConfirmReplace();
}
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
    return InputsExist(panel) && ClearOutputToRun(panel);
}

bool InputsExist(gui::CBaseOpe& panel)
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
    return true;
}

bool ClearOutputsToRun(gui::CBaseOpe& panel, const std::vector<std::wstring>& outputs)
{
    if (outputs.size() == 1 && outputs.front() == panel.OutputPath()) {
        return ClearOutputToRun(panel);
    }
    const std::vector<std::wstring> inputs = ChosenInputs(panel);
    std::vector<std::wstring> existing;
    for (const std::wstring& output : outputs) {
        if (ops::NamesAnInput(output, inputs)) {
            gui::ShowMessageBox({&panel, QStringLiteral("Clipwerk"), gui::Qs(LoadTextPair(ids::kOutputIsInput)),
                                 gui::BoxIcon::Warning});
            return false;
        }
        if (!ops::PathExists(output)) {
            continue;
        }
        if (!io::MayReplaceOutput(output)) {
            panel.ShowChoiceError(io::ForDisplay(output) + L": " + OutputProblemText(io::kOutputNotRegular),
                                  kOutputNameTaken);
            return false;
        }
        existing.push_back(output);
    }
    return existing.empty() || panel.AskReplace(existing.front(), existing.size() - 1);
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
