#pragma once

#include "BaseOpe.h"
#include "core/TimeFields.h"
#include "ops/CutPlan.h"
#include "ops/Sections.h"

#include <QPointer>

#include <functional>

class QPushButton;

namespace clipwerk::gui {

class CPreviewWindow;

// The sections the preview's list holds: while there are any, the run writes them instead
// of the fields' range.
struct CSectionList {
    std::vector<ops::CSection> sections;   // in the order added; toMs < 0 reaches to the end
    bool remove = false;   // keep everything but the sections
    bool each = false;     // one file per section, else one file joining them
};

// Section extraction: one input and a time range in eight fields (start and end as hours,
// minutes, seconds, milliseconds), 1081 to 1088.
class CBaseExtract : public CBaseOpe {
    Q_OBJECT
public:
    CBaseExtract(QWidget* parent, ColorRef backColor);

    // The input proposes name + "_extr" + its extension as output.
    void OnDropFile(const QString& path) override;
    void SetFormatWords(const QString& inputWord, const QString& outputWord);

    std::vector<std::wstring> InputPaths() const override { return {m_inputPath}; }
    const std::wstring& InputPath() const { return m_inputPath; }
    // The eight values as last exchanged with the fields.
    const CExtractTimes& Times() const { return m_times; }
    void SetTimes(const CExtractTimes& times) { m_times = times; }
    // Sets the start (or end) fields to a time in seconds: whole hours, minutes and
    // seconds, and the milliseconds of the truncated time. Not shown until UpdateData(false).
    void SetTimeFields(bool end, double seconds);
    void ClearTimeFields(bool end);
    // The start (or end) fields set to a time in milliseconds and shown at once; the other
    // fields keep what is typed in them.
    void SetTimeFieldsMs(bool end, int64_t ms);
    // The eight fields as typed, without a word to the user; false while one is no valid
    // value (the run's exchange then says why).
    bool PeekTimes(CExtractTimes& times) const;

    // The preview of the section, opened by "Preview" (Alt+P).
    void OpenPreview();
    CPreviewWindow* Preview() const;

    // Where the cut of the chosen input and the fields' range really lands: 0 with the plan
    // filled, an error code (ops::kSectionHoldsNoData for a range that holds nothing), or -1
    // when the panel has no plan to offer. Asked when the input has been chosen (the first
    // exchange into the fields after it) and whenever the user edits a time field.
    virtual int PlanCut(ops::CCutPlan& plan);
    // Asks PlanCut and shows its answer in the status line: the cut, or the error's text;
    // the panel's usual line without an input or a plan; while sections are listed, what the
    // run will write of them. Nothing changes during a run.
    void ShowCutPlan();

    const CSectionList& Sections() const { return m_sections; }
    // The listed sections as a run takes them, each named by its place in the list.
    std::vector<ops::CSection> SectionsForRun() const;
    // Adds the fields' range as typed (the end shown for the input's end stands for the real
    // end); false, with nothing added, without an input or while a field holds no valid value.
    bool AddSectionFromFields();
    void RemoveSection(size_t index);
    void SetSectionChoice(bool remove, bool each);
    // Where the cut of one range of the input lands (toMs < 0: to the end), by the format's
    // plan: 0 with the plan, an error code, or -1 when the panel has no plan to offer.
    int PlanSection(int64_t fromMs, int64_t toMs, ops::CCutPlan& plan) const;
    using SectionPlanner = std::function<int(int64_t fromMs, int64_t toMs, ops::CCutPlan& plan)>;
    void SetSectionPlanner(SectionPlanner planner) { m_sectionPlanner = std::move(planner); }

signals:
    // The list of sections or its choices changed (also emptied when another input is chosen).
    void sectionsChanged();

protected:
    bool OnInitDialog() override;
    // A field outside its range shows the range message, takes the focus, and ends the
    // exchange; the values of the fields before it have been taken.
    bool DoDataExchange(bool save) override;
    // The end of times to cut with: -1 (the file's real end) while it is the end the fields
    // showed when the input was chosen, since those hold the end cut to whole milliseconds.
    int64_t EndMsOf(const CExtractTimes& times) const;
    // The times PlanCut plans with: those of the fields as last shown or typed. What the
    // user is still typing does not reach the panel's own values until the run takes them.
    const CExtractTimes& PlanTimes() const { return m_planTimes; }
    // Called once the fields hold the chosen input's span: that end stands for the real one.
    void RememberShownEnd() { m_shownEndMs = m_times.EndMs(); }

    std::wstring m_inputPath;
    CExtractTimes m_times;

private:
    void ShowTimeField(int field);

    QPushButton* m_previewButton = nullptr;
    QPointer<CPreviewWindow> m_preview;

    // The user typed into a time field: the fields that read as numbers in range are planned
    // with (without the range message, which the run's exchange still gives).
    void OnTimeFieldEdited();

    CSectionList m_sections;
    SectionPlanner m_sectionPlanner;
    CExtractTimes m_planTimes;
    int64_t m_shownEndMs = -1;
    bool m_choosing = false;   // the base's own exchange inside OnDropFile: the times are not yet the input's
};

} // namespace clipwerk::gui
