#include "CliHost.h"

#include "core/ErrorCatalogue.h"
#include "io/FileIo.h"
#include "ops/OpsCommon.h"
#include "core/OutputTexts.h"
#include "core/Progress.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace clipwerk::cli {

volatile std::sig_atomic_t g_stopRequested = 0;

namespace {
void OnStopSignal(int signal)
{
    g_stopRequested = signal;
}
} // namespace

void InstallStopHandler()
{
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked terminal read (a question) returns at once on Ctrl-C.
    action.sa_flags = 0;
    // A closed terminal, `timeout` or a logout stop the run just as Ctrl-C does, so the
    // output is completed and put in place instead of being left half-written. A signal the
    // parent set to be ignored (nohup, a background job of a shell) stays ignored.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal, &action, nullptr);
        sigaddset(&stopSignals, signal);
    }
    // One that arrived while the parent had it blocked is handled now, as a stop.
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

void PrintErr(const std::wstring& text)
{
    // Control characters (of a file name, say) are shown escaped and stray bytes as U+FFFD
    // rather than sent raw to the terminal.
    PrintErrRaw(io::ForDisplayText(text));
}

void PrintErrRaw(const std::wstring& text)
{
    const std::string bytes = io::WideToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

CCliHost::CCliHost(CCliHostOptions options, std::wstring output, std::vector<std::wstring> inputs)
    : m_options(options), m_output(std::move(output)), m_inputs(std::move(inputs)),
      m_outputExisted(ops::PathExists(m_output))
{
}

std::wstring CCliHost::DetailFor(const std::wstring& detail) const
{
    return detail.empty() ? TakeOutputProblemDetail(m_output, m_outputExisted) : detail;
}

bool CCliHost::IsIdle() const
{
    return g_stopRequested != 0 || m_idle.load() != 0;
}

void CCliHost::StartRun()
{
    std::lock_guard lock(m_mutex);
    // Nothing is deleted here: an existing output (allowed by --force) is replaced only
    // when the new one is complete, so a failed run leaves it as it was.
    io::ForgetOutputFailure();
    m_idle = 0;
    m_timer.ClearTotal();
    m_timer.Restart();
    m_timer.SetInterval(kProgressIntervalMs);
    WriteStatus(kStatusAtStart);
}

void CCliHost::FinishRun()
{
    std::lock_guard lock(m_mutex);
    if (m_idle.load() == 0 && g_stopRequested == 0) {
        WriteStatus(kStatusAtEnd);
    }
    m_idle = 1;
    EndStatusLine();
}

void CCliHost::SetProgress(double percent)
{
    std::lock_guard lock(m_mutex);
    if (!m_timer.IsDue()) {
        return;
    }
    const uint32_t total = m_timer.Accumulate();
    WriteStatus(FormatProgress(percent, total).text);
    m_timer.Restart();
}

void CCliHost::ShowError(const std::wstring& detail, int code)
{
    if (code == 0 || IsIdle()) {
        return;
    }
    m_idle = 1;
    std::lock_guard lock(m_mutex);
    EndStatusLine();
    const CErrorPopupText popup = BuildErrorPopup(code, DetailFor(detail));
    if (popup.show) {
        m_shownCode = code;
        PrintErr(popup.caption + L"\n" + popup.message + L"\n");
    }
}

void CCliHost::ShowErrorDetail(const std::wstring& lines)
{
    // Only under an error that was shown: a stopped run shows neither.
    if (m_shownCode == 0 || lines.empty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    PrintErr(lines + L"\n");
}

void CCliHost::PrintError(const std::wstring& detail, int code)
{
    std::lock_guard lock(m_mutex);
    EndStatusLine();
    const CErrorPopupText popup = BuildErrorPopup(code, DetailFor(detail));
    m_shownCode = code;
    if (popup.show) {
        PrintErr(popup.caption + L"\n" + popup.message + L"\n");
    } else {
        PrintErr(popup.caption + L"\n");
    }
}

void CCliHost::ShowWarning(const std::wstring& text)
{
    std::lock_guard lock(m_mutex);
    EndStatusLine();
    PrintErr(L"clipwerk-cli: warning: " + text + L"\n");
}

bool CCliHost::AskOkCancel(const std::wstring& text)
{
    if (m_options.yes) {
        return true;
    }
    // The one question the operations ask is whether to give up after a failed read;
    // giving up (OK) is the answer that never writes a damaged file, so it is also the
    // answer when nobody can be asked.
    if (!m_options.interactive || g_stopRequested != 0) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    EndStatusLine();
    PrintErr(text + L" [OK/cancel] ");
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return true;
    }
    return !(answer == "c" || answer == "C" || answer == "cancel" || answer == "Cancel");
}

void CCliHost::WriteStatus(const std::wstring& text)
{
    if (m_options.quiet || !m_options.progressToTerminal) {
        return;
    }
    // Carriage return and clear-to-end keep one line that is rewritten in place.
    PrintErrRaw(L"\r" + io::ForDisplayText(text) + L"\x1b[K");
    m_statusShown = true;
}

void CCliHost::EndStatusLine()
{
    if (m_statusShown) {
        PrintErr(L"\n");
        m_statusShown = false;
    }
}

} // namespace clipwerk::cli
