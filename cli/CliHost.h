#pragma once

#include "core/OpeHost.h"
#include "core/TimeMmanager.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

namespace clipwerk::cli {

// Set by SIGINT, SIGTERM or SIGHUP (to the signal's number): the terminal's Stop button.
extern volatile std::sig_atomic_t g_stopRequested;
// Installs the handler of those signals that sets g_stopRequested, and lets them through
// if the parent blocked them. The first thing main does, so an early signal is a stop too.
void InstallStopHandler();

struct CCliHostOptions {
    bool quiet = false;          // no progress display
    bool force = false;          // an existing output may be replaced
    bool yes = false;            // OK to every question, without asking
    bool progressToTerminal = false; // stderr is a terminal
    bool interactive = false;    // stdin and stderr are terminals: questions may be asked
};

// The command line's side of a run: progress on stderr, errors as text, Stop as Ctrl-C.
// Thread-safe, because the Windows Media operations call it from worker threads.
class CCliHost : public COpeHost {
public:
    CCliHost(CCliHostOptions options, std::wstring output, std::vector<std::wstring> inputs);

    bool IsIdle() const override;
    void SetProgress(double percent) override;
    void ShowError(const std::wstring& detail, int code) override;
    void ShowErrorDetail(const std::wstring& lines) override;
    void PumpMessages() override {}
    bool AskOkCancel(const std::wstring& text) override;
    void ShowWarning(const std::wstring& text) override;
    void StartRun() override;
    void FinishRun() override;

    // What the run left behind, for the exit status.
    bool StopRequested() const { return g_stopRequested != 0; }
    int StopSignal() const { return static_cast<int>(g_stopRequested); }
    int ShownErrorCode() const { return m_shownCode; }

    // Prints an error the run did not show itself (a refused run), as the popup would.
    void PrintError(const std::wstring& detail, int code);

private:
    // The detail line of an error: the caller's, else why the output failed.
    std::wstring DetailFor(const std::wstring& detail) const;
    void WriteStatus(const std::wstring& text);
    void EndStatusLine();

    CCliHostOptions m_options;
    std::wstring m_output;
    std::vector<std::wstring> m_inputs;
    bool m_outputExisted = false;   // something was under the output name when the run began
    std::atomic<int> m_idle{1};
    std::atomic<int> m_shownCode{0};
    mutable std::mutex m_mutex;   // guards the timer and the terminal
    CTimeMmanager m_timer;
    bool m_statusShown = false;
};

// Prints text (wide) to stderr as UTF-8, control characters but line breaks escaped.
void PrintErr(const std::wstring& text);
// The same without escaping: for the program's own terminal controls only.
void PrintErrRaw(const std::wstring& text);

} // namespace clipwerk::cli
