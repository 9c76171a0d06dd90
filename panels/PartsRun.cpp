#include "PartsRun.h"

#include "PanelRun.h"
#include "core/PathNames.h"
#include "core/Texts.h"
#include "dialogs/DialogBuilder.h"
#include "dialogs/SplitDialog.h"
#include "io/FileIo.h"
#include "ops/Sections.h"

#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

namespace clipwerk::panels {

namespace {

// One output of the run and the format's run that writes it.
struct CPartJob {
    std::wstring path;
    std::function<int(COpeHost& host, const std::wstring& path)> run;
};

// What each output's run sees: the panel, with the progress of this output placed in that
// of the whole run, and the run's start and end left to the run of all outputs.
class CPartHost final : public COpeHost {
public:
    CPartHost(gui::CBaseOpe& panel, size_t count) : m_panel(panel), m_count(std::max<size_t>(count, 1)) {}

    void Begin(size_t index) { m_index = index; }

    bool IsIdle() const override { return m_panel.IsIdle(); }
    void SetProgress(double percent) override
    {
        const double within = std::clamp(percent, 0.0, 100.0);
        m_panel.SetProgress((static_cast<double>(m_index) * 100.0 + within) / static_cast<double>(m_count));
    }
    void ShowError(const std::wstring& detail, int code) override { m_panel.ShowError(detail, code); }
    void ShowErrorDetail(const std::wstring& lines) override { m_panel.ShowErrorDetail(lines); }
    // Each output of one input would warn of the same thing: once is enough.
    void ShowWarning(const std::wstring& text) override
    {
        {
            std::lock_guard lock(m_warnedLock);
            if (!m_warned.insert(text).second) {
                return;
            }
        }
        m_panel.ShowWarning(text);
    }
    void PumpMessages() override { m_panel.PumpMessages(); }
    bool AskOkCancel(const std::wstring& text) override { return m_panel.AskOkCancel(text); }
    void StartRun() override {}
    void FinishRun() override {}

private:
    gui::CBaseOpe& m_panel;
    size_t m_count;
    size_t m_index = 0;
    std::mutex m_warnedLock;
    std::set<std::wstring> m_warned;
};

// Checks the outputs' names, enters the running state and writes the outputs on the worker.
// notice, if any, goes to the status line once the run has begun.
void StartJobs(gui::CBaseOpe& panel, std::vector<CPartJob> jobs, const QString& notice = {})
{
    std::vector<std::wstring> paths;
    for (const CPartJob& job : jobs) {
        paths.push_back(job.path);
    }
    if (!ClearOutputsToRun(panel, paths)) {
        return;
    }
    // After Stop the panel's previous run may still be ending on the worker; its end would
    // end this run's state too.
    panel.WaitForWorker();
    if (!panel.TryStartRun()) {
        return;
    }
    if (!notice.isEmpty()) {
        panel.ShowNotice(notice);
    }
    panel.StartWorker([&panel, jobs = std::move(jobs)] {
        // Long reads on this thread (an index rebuilt from a damaged file) ask for Stop too.
        io::CStopCheckScope stopCheck([&panel] { return panel.IsIdle(); });
        CPartHost host(panel, jobs.size());
        for (size_t k = 0; k < jobs.size() && !panel.IsIdle(); ++k) {
            host.Begin(k);
            panel.SetRunOutput(jobs[k].path);
            if (const int code = jobs[k].run(host, jobs[k].path); code != 0) {
                panel.ShowError(L"", code);   // unless the run has shown it (or Stop was pressed)
                break;
            }
        }
        panel.FinishRun();
    });
}

CPartJob SectionJob(const ops::CFormatCut& cut, const std::wstring& input, const std::wstring& path, int64_t fromMs,
                    int64_t toMs)
{
    const ops::SectionRunFn run = cut.run;
    return {path, [run, input, fromMs, toMs](COpeHost& host, const std::wstring& output) {
                return run(host, ops::CSectionRunOptions{}, input, output, fromMs, toMs);
            }};
}

QString Text(const wchar_t* japanese, const wchar_t* english)
{
    return gui::Qs(PickText(japanese, english));
}

std::wstring FileNameOf(const std::wstring& path)
{
    return io::ForDisplay(io::Utf8ToWide(std::filesystem::path(io::WideToUtf8(path)).filename().string()));
}

ops::CSplitResult PlanSplit(const ops::CFormatCut& cut, const std::wstring& input, const gui::CSplitDialog::CChoice& choice)
{
    // The input is opened once for the many plans a split makes.
    ops::CPlanFunction plan;
    if (const int code = cut.openPlanner(input, plan); code != 0) {
        return {code, L"", {}, {}};
    }
    switch (choice.mode) {
    case gui::CSplitDialog::Mode::Every:
        return ops::PlanSplitEvery(plan, choice.value);
    case gui::CSplitDialog::Mode::Parts:
        return ops::PlanSplitParts(plan, choice.value);
    case gui::CSplitDialog::Mode::Size:
        break;
    }
    if (!cut.exactSize) {
        return {ops::kSizeUnknownForFormat,
                PickText(L"時間ごとか、等分する数で分割してください。", L"Split by time or into a number of parts instead."),
                {}, {}};
    }
    return ops::PlanSplitSize(plan, choice.value);
}

} // namespace

QPushButton* AddSplitButton(gui::CBaseOpe& panel, int left)
{
    auto* button = new QPushButton(Text(L"分割…(&T)", L"Split…(&T)"), &panel);
    button->setGeometry(panel.Units().Rect(left, 80, 48, 13));
    button->setFont(panel.font());
    panel.AddRunButton(button);
    return button;
}

CPartNames PartNamesFor(const std::wstring& input, const std::wstring& output, bool outputExtension)
{
    CPartNames names;
    names.base = output.empty() ? input : output;
    names.ext = outputExtension && !output.empty() ? GetExtensionOf(output) : std::wstring();
    if (names.ext.empty()) {
        names.ext = GetExtensionOf(ProposeExtractOutput(input));
    }
    return names;
}

void SplitInput(gui::CBaseOpe& panel, const ops::CFormatCut& cut, const std::wstring& input, const CPartNames& names)
{
    gui::CSplitDialog::CChoice choice;
    if (!gui::AskSplit(&panel, gui::Qs(FileNameOf(ops::NumberedName(names.base, names.ext, 0))), choice)) {
        return;
    }
    const ops::CSplitResult split = PlanSplit(cut, input, choice);
    if (split.code != 0) {
        panel.ShowChoiceError(split.detail, split.code);
        return;
    }
    if (!split.warnings.empty()) {
        std::wstring text = PickText(L"次の部分はサイズの上限の 97 % に届きません（次のキーフレームが遠すぎます）:\n",
                                     L"These parts stay under 97 % of the size limit (the next key frame lies too far on):\n");
        for (const std::wstring& warning : split.warnings) {
            text += warning + L"\n";
        }
        text += PickText(L"このまま分割しますか?", L"Split all the same?");
        if (!panel.AskOkCancel(text)) {
            return;
        }
    }
    std::vector<CPartJob> jobs;
    for (const ops::CSplitPart& part : split.parts) {
        jobs.push_back(SectionJob(cut, input, ops::NumberedName(names.base, names.ext, jobs.size()), part.fromMs, part.toMs));
    }
    StartJobs(panel, std::move(jobs));
}

void WriteListedSections(gui::CBaseExtract& panel, const ops::CFormatCut& cut)
{
    const std::wstring input = panel.InputPath();
    const gui::CSectionList& list = panel.Sections();
    const ops::CPlanFunction plan = [&](int64_t from, int64_t to, ops::CCutPlan& p) { return cut.plan(input, from, to, p); };
    const ops::CSectionsPlanned planned =
        ops::PlanSectionOutputs(plan, panel.SectionsForRun(), list.remove, list.each, cut.joined != nullptr);
    if (planned.code != 0) {
        const std::wstring detail =
            planned.code == ops::kJoinedSectionsUnsupported
                ? PickText(L"プレビューの区間のリストで「区間ごとに1ファイル」を選んでください。",
                           L"Choose \"One file each\" in the preview's list of sections.")
                : planned.detail;
        panel.ShowChoiceError(detail, planned.code);
        return;
    }
    const std::wstring output = panel.OutputPath();
    std::vector<CPartJob> jobs;
    if (list.each) {
        const CPartNames names = PartNamesFor(input, output, true);
        for (const ops::CSectionOutput& section : planned.outputs) {
            jobs.push_back(
                SectionJob(cut, input, ops::NumberedName(names.base, names.ext, jobs.size()), section.fromMs, section.toMs));
        }
    } else if (planned.outputs.size() == 1 && planned.merged.empty()) {
        jobs.push_back(SectionJob(cut, input, output, planned.outputs.front().fromMs, planned.outputs.front().toMs));
    } else {
        ops::CSectionRanges ranges;
        for (const ops::CSectionOutput& section : planned.outputs) {
            ranges.emplace_back(section.fromMs, section.toMs);
        }
        const ops::SectionJoinFn joined = cut.joined;
        jobs.push_back({output, [joined, input, ranges](COpeHost& host, const std::wstring& path) {
                            return joined(host, ops::CSectionRunOptions{}, input, path, ranges);
                        }});
    }
    QString notice;
    for (const ops::CMergedSection& merged : planned.merged) {
        notice += (notice.isEmpty() ? QString() : QStringLiteral(" ")) +
                  Text(L"区間 %1 は前の区間の中のキーフレーム %2 から始まるため、1つの区間にしました。",
                       L"Section %1 starts at the key frame at %2, inside the one before: both are kept as one.")
                      .arg(merged.index + 1)
                      .arg(gui::Qs(ops::ClockText(merged.keyMs)));
    }
    StartJobs(panel, std::move(jobs), notice);
}

} // namespace clipwerk::panels
