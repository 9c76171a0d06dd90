#pragma once

#include "core/OpeHost.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

// A host that records what an operation asked of it and can press Stop after a number of
// progress reports, the way a user's click reaches a running loop.
class CFakeHost : public clipwerk::COpeHost {
public:
    // Stop after this many SetProgress calls; -1 never.
    int stopAfterProgress = -1;
    bool answerOk = true;
    // Runs at the first progress report: lets a test change the world mid-run.
    std::function<void()> onFirstProgress;

    bool IsIdle() const override { return m_idle.load() != 0; }
    void SetProgress(double percent) override
    {
        std::lock_guard lock(m_mutex);
        progress.push_back(percent);
        if (progress.size() == 1 && onFirstProgress) {
            onFirstProgress();
        }
        if (stopAfterProgress >= 0 && static_cast<int>(progress.size()) >= stopAfterProgress) {
            m_idle = 1;
            stopped = true;
        }
    }
    void ShowError(const std::wstring& detail, int code) override
    {
        if (code == 0 || IsIdle()) {
            return;
        }
        m_idle = 1;
        std::lock_guard lock(m_mutex);
        errors.push_back(code);
        details.push_back(detail);
    }
    void PumpMessages() override { ++pumps; }
    bool AskOkCancel(const std::wstring& text) override
    {
        std::lock_guard lock(m_mutex);
        questions.push_back(text);
        return answerOk;
    }
    void StartRun() override
    {
        m_idle = 0;
        ++starts;
    }
    void FinishRun() override
    {
        m_idle = 1;
        ++finishes;
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        niceAtFinish = errno == 0 ? nice : -100;
    }

    std::vector<double> progress;
    std::vector<int> errors;
    std::vector<std::wstring> details;
    std::vector<std::wstring> questions;
    std::atomic<int> starts{0};
    std::atomic<int> finishes{0};
    std::atomic<int> pumps{0};
    std::atomic<int> niceAtFinish{-100};   // of the thread that ended the run
    bool stopped = false;

private:
    std::atomic<int> m_idle{1};
    std::mutex m_mutex;
};
