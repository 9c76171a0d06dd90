#pragma once

#include "core/ColorRef.h"
#include "dialogs/BaseCreator.h"
#include "dialogs/BaseCutter.h"
#include "dialogs/BaseExtract.h"
#include "dialogs/BaseLinker.h"
#include "io/FileIo.h"
#include "ops/MediaInfo.h"
#include "PanelRun.h"
#include "PartsRun.h"

#include <QPushButton>
#include <QString>

#include <type_traits>
#include <utility>
#include <vector>

// The set-up the thirteen panels share: one template over the four operation kinds, given
// what tells a panel apart (its colour, the words of its captions, the files it takes and
// the choosers' filters). A panel adds only its work.
namespace clipwerk::panels {

using FilterFn = QString (*)();

struct CChooser {
    FilterFn filter = nullptr;
    const char* defaultExt = "";
};

struct CPanelLook {
    ColorRef color = 0;
    // "Input Src[word]" (the union: its video source), the union's "Audio Src[word]", and
    // "Output Dst[word]".
    const char* inputWord = "";
    const char* soundWord = "";
    const char* outputWord = "";
    // The containers a dropped file may be, and their name for the refusal box.
    std::vector<ops::Container> dropFormats;
    const char* dropWord = "";
    CChooser input;    // 1053, or the connection list's Add
    CChooser sound;    // the union's 1056
    CChooser output;   // 1059
    // The format whose extraction writes the parts of "Split…" and the listed sections
    // ("avi", "wmv", ...: ops::FindFormatCut); none: the panel has neither.
    const char* cutFormat = nullptr;
};

template <class Kind>
class CPanelBase : public Kind {
public:
    CPanelBase(QWidget* parent, const CPanelLook& look) : Kind(parent, look.color), m_look(look) {}
    // Parts of a split or listed sections may still be written on the worker (after Stop
    // the panel is idle while the last step ends): it ends before the kind goes away.
    ~CPanelBase() override { this->WaitForWorker(); }

protected:
    // A run button was clicked: 1061 or 1062 for the separations, 1063 for the others.
    virtual void Run(int button) = 0;

    bool OnInitDialog() override
    {
        Kind::OnInitDialog();
        const CPanelLook& l = m_look;
        this->SetDropFormats(l.dropFormats, QString::fromUtf8(l.dropWord));
        const auto word = [](const char* w) { return QString::fromUtf8(w); };
        const auto browse = [this](int id, const CChooser& c, auto open) {
            this->OnClicked(id, [c, open] { open(c.filter(), QString::fromLatin1(c.defaultExt)); });
        };
        if constexpr (std::is_base_of_v<gui::CBaseLinker, Kind>) {
            this->SetFormatWord(word(l.outputWord));
            browse(1071, l.input, [this](const QString& f, const QString& e) { this->AddFiles(f, e); });
        } else if constexpr (std::is_base_of_v<gui::CBaseCreator, Kind>) {
            this->SetFormatWords(word(l.inputWord), word(l.soundWord), word(l.outputWord));
            browse(1053, l.input, [this](const QString& f, const QString& e) { this->BrowseSource({}, f, e, true); });
            browse(1056, l.sound, [this](const QString& f, const QString& e) { this->BrowseSource({}, f, e, false); });
        } else {
            this->SetFormatWords(word(l.inputWord), word(l.outputWord));
            browse(1053, l.input, [this](const QString& f, const QString& e) { this->BrowseInput({}, f, e); });
        }
        browse(gui::kIdOutputBrowse, l.output, [this](const QString& f, const QString& e) { this->BrowseOutput(f, e); });
        for (int id : {gui::kIdRunVideo, gui::kIdRunAudio, gui::kIdRun}) {
            this->OnClicked(id, [this, id] {
                // A split or a list stopped a moment ago may still be ending on the worker:
                // its end must not end this run.
                this->WaitForWorker();
                if (!RunListedSections()) {
                    Run(id);
                }
            });
        }
        if constexpr (std::is_base_of_v<gui::CBaseCutter, Kind> || std::is_base_of_v<gui::CBaseExtract, Kind>) {
            if (FormatCut() != nullptr) {
                constexpr bool extraction = std::is_base_of_v<gui::CBaseExtract, Kind>;
                // Beside the extraction's Preview button, whose place it takes in a separation.
                if constexpr (extraction) {
                    this->SetFactsLineRight(208);
                    this->SetSectionPlanner([this](int64_t from, int64_t to, ops::CCutPlan& plan) {
                        return FormatCut()->plan(this->InputPath(), from, to, plan);
                    });
                }
                QPushButton* split = AddSplitButton(*this, extraction ? 212 : 262);
                QObject::connect(split, &QPushButton::clicked, this, [this] { OnSplit(); });
            }
        }
        return true;
    }

    const ops::CFormatCut* FormatCut() const
    {
        return m_look.cutFormat != nullptr ? ops::FindFormatCut(m_look.cutFormat) : nullptr;
    }

    // "Split…": the whole input in parts, each written by the format's extraction.
    void OnSplit()
    {
        CRunGuard guard(m_busy);
        if (!guard.Entered() || FormatCut() == nullptr) {
            return;
        }
        TakeFields(*this);
        if (!InputsExist(*this)) {
            return;
        }
        // A separation's output is named for one stream; the parts hold the whole input.
        constexpr bool extraction = std::is_base_of_v<gui::CBaseExtract, Kind>;
        const std::wstring input = this->InputPath();
        SplitInput(*this, *FormatCut(), input, PartNamesFor(input, this->OutputPath(), extraction));
    }

    // An extraction's run button with sections listed in the preview writes them instead
    // of the fields' range; false when the panel has no list or it is empty.
    bool RunListedSections()
    {
        if constexpr (std::is_base_of_v<gui::CBaseExtract, Kind>) {
            if (this->Sections().sections.empty() || FormatCut() == nullptr) {
                return false;
            }
            CRunGuard guard(m_busy);
            if (guard.Entered()) {
                TakeFields(*this);
                if (InputsExist(*this)) {
                    WriteListedSections(*this, *FormatCut());
                }
            }
            return true;
        } else {
            return false;
        }
    }

    // What every run button does before the work: one run of the panel at a time (after
    // Stop the stopped run may still be ending inside a progress update), the fields taken,
    // prepare (a separation's output extension), then the checks of ClearToRun.
    template <class Prepare, class Work>
    void RunOnce(Prepare&& prepare, Work&& work)
    {
        CRunGuard guard(m_busy);
        if (!guard.Entered()) {
            return;
        }
        TakeFields(*this);
        prepare();
        if (!ClearToRun(*this)) {
            return;
        }
        work();
    }
    template <class Work>
    void RunOnce(Work&& work)
    {
        RunOnce([] {}, std::forward<Work>(work));
    }

    // The Windows Media operations copy on threads of their own, which one worker of the
    // panel waits for. After Stop the previous copy may still be ending: it finishes first.
    template <class Ope, class Start>
    void StartOnWorker(Ope& ope, Start&& start)
    {
        this->WaitForWorker();
        if (start() == 0) {
            this->StartWorker([&ope] { ope.Wait(); });
        }
    }

    bool m_busy = false;

private:
    const CPanelLook& m_look;
};

// The extraction panels that read their input's span when it is chosen.
class CSpanExtract : public CPanelBase<gui::CBaseExtract> {
public:
    using CPanelBase::CPanelBase;

protected:
    // Shows the span chooser found (its start and end) in the time fields; an input it
    // refused clears both paths and says why.
    template <class Chooser>
    void ShowChosenSpan(Chooser& chooser)
    {
        ops::CFieldTime start;
        ops::CFieldTime end;
        const std::wstring chosen = m_inputPath;
        const int code = chooser.ChooseInput(chosen, start, end);
        PutTime(m_times, false, start);
        PutTime(m_times, true, end);
        RememberShownEnd();
        if (code != 0) {
            m_inputPath.clear();
            m_outputPath.clear();
        }
        UpdateData(false);
        if (code != 0) {
            ShowChoiceError(io::ForDisplay(chosen), code);   // the fields are emptied: the box names the file
        }
    }
};

} // namespace clipwerk::panels
