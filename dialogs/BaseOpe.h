#pragma once

#include "BaseColorDialog.h"
#include "core/ColorRef.h"
#include "core/OpeHost.h"
#include "core/TimeMmanager.h"
#include "ops/MediaInfo.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clipwerk::io {
class CStopCheckScope;
}

class QLabel;

namespace clipwerk::gui {

// Control IDs every operation panel has.
enum : int {
    kIdInputGroup = 1041,
    kIdOutputGroup = 1057,
    kIdOutputPath = 1058,
    kIdOutputBrowse = 1059,
    kIdRunVideo = 1061,
    kIdRunAudio = 1062,
    kIdRun = 1063,
    kIdStop = 1064,
    kIdStatus = 1065,
    kIdProgress = 1066,
    kIdProgressGroup = 1067,
};

// The base of every operation panel: the running state (run buttons, Stop, progress bar
// and status line with elapsed and remaining time), message pumping during work on the
// window's own thread, the error box, and the file choosers. Everything it does to a
// widget may be asked for from a worker thread; it then happens on the window's thread.
class CBaseOpe : public CBaseColorDialog, public COpeHost {
    Q_OBJECT
public:
    CBaseOpe(int templateId, QWidget* parent, ColorRef backColor);
    ~CBaseOpe() override;

    // COpeHost
    bool IsIdle() const override { return CBaseDialog::IsIdle(); }
    // Updates the display at most every 500 ms; the bar stops at 99 until FinishRun.
    void SetProgress(double percent) override;
    void ShowError(const std::wstring& detail, int code) override;
    // The same box outside a run (a file that cannot be taken when it is chosen): no run's
    // flag to consult, so the box is always shown for a code with a text.
    void ShowChoiceError(const std::wstring& detail, int code);
    void PumpMessages() override { PumpWindowMessages(); }
    bool AskOkCancel(const std::wstring& text) override;
    void ShowWarning(const std::wstring& text) override;
    // Enters the running state (bar at 0, Stop enabled, run buttons disabled, the timer
    // restarted) and lets long reads of this thread ask whether Stop was pressed. An existing
    // output file is left alone: the writer replaces it only once the new file is complete.
    // An output that names one of the panel's inputs is refused before anything is touched:
    // the user is told, the panel stays idle (so the work ends at its first check) and
    // RunRefused() is true.
    void StartRun() override;
    void FinishRun() override;

    // StartRun, and whether the run may go on.
    bool TryStartRun();
    // A run that writes several outputs one after the other: the one it writes now, which
    // its error's detail and the line after Stop tell of. Any thread.
    void SetRunOutput(const std::wstring& path);
    // Takes what the user typed or pasted into the input fields and the panel has not
    // taken yet, as a chosen file is taken; an output the user has typed stays. A run calls
    // it first, for a path whose field was never left (a button pressed by its key).
    void TakeTypedInputs();

    // Before a run: true when the output names nothing yet, or when the user agrees to
    // replace what it names. A file the save chooser has just asked about (its own
    // question) is not asked about again.
    bool ConfirmReplace();
    // The question whether path (an existing file) may be replaced; others: how many more
    // outputs of the same run exist and go with the answer.
    bool AskReplace(const std::wstring& path, size_t others);
    bool RunRefused() const { return m_refused; }

    // Puts a note for the user into the status line during a run; the progress updates
    // of the next few seconds leave the line to it (the bar goes on moving).
    void ShowNotice(const QString& text);

    // Processes the window's pending events; 1 when the application was asked to quit.
    int PumpWindowMessages();

    // Open chooser (with the all-files entry appended); a chosen file goes to OnDropFile.
    void BrowseInput(const QString& initialFile, const QString& filter, const QString& defaultExt);
    // Save chooser for the output path.
    void BrowseOutput(const QString& filter, const QString& defaultExt);
    // 0 when the path did not exist or was deleted, 1 when a file error stopped it or the
    // path is no regular file or link (a folder, device, pipe or socket is never deleted).
    // A run does not call it: its output replaces the old file only once it is complete.
    static int DeleteIfExists(const std::wstring& path);

    // A drop on the output field names the output (its first file); elsewhere each file
    // goes to OnDropFile, except a file of a container the panel does not take, which is
    // refused with its numbered box.
    void OnDropFiles(const QStringList& files, QWidget* at) override;
    // The containers dropped files may be, and their name for the box; none: any.
    void SetDropFormats(std::vector<ops::Container> formats, const QString& word);

    const std::wstring& OutputPath() const { return m_outputPath; }
    void SetOutputPath(const std::wstring& path) { m_outputPath = path; }
    // The files the run reads; the output may never be one of them.
    virtual std::vector<std::wstring> InputPaths() const { return {}; }

    // A button of the panel's own that starts a run: disabled while one runs, as the run
    // buttons of the template are.
    void AddRunButton(QWidget* button);

    // Runs work on a worker thread; the panel waits for it before it goes away.
    void StartWorker(std::function<void()> work);
    // Waits for the worker while the window goes on processing its events.
    void WaitForWorker();
    bool WorkerRunning() const { return m_workerBusy.load(); }

    // What the panel tells of its inputs as soon as they are chosen (duration, container,
    // codecs, picture size, frame rate, sound format): the line, and all of it as the tip.
    QString InputFactsLine() const;
    QString InputFactsTip() const;

    // For tests and for callers that need a different clock.
    void SetTickSource(TickSource now) { m_timer = CTimeMmanager(now); }
    CTimeMmanager& Timer() { return m_timer; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool save) override;
    // Stop: the running loop sees the idle flag at its next check.
    void OnStop();
    // Runs f on the window's thread; with wait, returns after f has run.
    void OnGuiThread(const std::function<void()>& f, bool wait);
    void SetRunButtonsEnabled(bool enabled);
    // A path typed or pasted into input field id is taken as a chosen file (TakeTypedInput)
    // when the field is left or Enter is pressed in it, if it names a file; anything else
    // stays in the field for the run to report.
    void WatchInputField(int id);
    // The watched fields now show what the panel has taken.
    void NoteInputsTaken();
    virtual void TakeTypedInput(int id, const QString& path);
    // The line of the inputs' facts ends at right (dialog units), leaving room for a
    // button beside it.
    void SetFactsLineRight(int right);
    // Sets a caption from its text pair (the odd, Japanese ID).
    void SetPairText(int controlId, int japaneseId);
    // Sets a caption to its text pair followed by "[word]".
    void SetCaptionWithWord(int controlId, int japaneseId, const QString& word);

    std::wstring m_outputPath;
    std::wstring m_runOutput;   // the output of the current run, for its error's detail line
    // The output the save chooser asked about and the user agreed to replace; the next
    // run's question is answered by it once.
    std::wstring m_replaceAgreed;

private:
    void ShowProgressLine(int position, const std::wstring& text);
    // On the window's thread: the run's output, and what was under its name before.
    void NoteRunOutput(const std::wstring& path);
    // Reads the inputs' facts again when the inputs changed.
    void ShowInputFacts();
    // Ends the stop question on the thread that began it, also when the run ends on another
    // (a worker): left behind, it would ask a panel that no longer exists.
    void EndStopCheck();
    // After Stop: what the output under the run's name holds now.
    std::wstring StoppedText() const;
    // The typed text of a watched field that is still to be taken; empty when none.
    QString TypedInput(int id) const;

    QHash<int, QString> m_takenInputs;   // watched field -> the text the panel took
    std::vector<QPointer<QWidget>> m_runButtons;   // AddRunButton's
    QLabel* m_facts = nullptr;
    QString m_factsLine;
    std::vector<std::wstring> m_factsFor;   // the inputs the facts are of
    std::vector<ops::Container> m_dropFormats;
    QString m_dropWord;

    CTimeMmanager m_timer;
    // While a run lasts, the opening of a file on the run's thread asks this panel (and
    // lets the window breathe) whether Stop was pressed.
    std::unique_ptr<io::CStopCheckScope> m_stopCheck;
    std::thread::id m_stopCheckThread;   // the scope's thread: its question is thread-local
    std::mutex m_progressLock;   // guards m_timer's throttle during SetProgress
    bool m_noticeShown = false;  // on the window's thread only
    uint32_t m_noticeTick = 0;
    bool m_refused = false;
    std::atomic<bool> m_stopped{false};   // Stop was pressed during the current run
    // What was under the output name when the run started (device and inode), so that a
    // stopped run that replaced nothing is told apart from one that left a shorter file.
    uint64_t m_outputDevice = 0;
    uint64_t m_outputInode = 0;
    std::thread m_worker;
    std::atomic<bool> m_workerBusy{false};
};

} // namespace clipwerk::gui
