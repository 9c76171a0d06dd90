#pragma once

#include <functional>
#include <thread>

// The worker thread of a Windows Media operation: started once per run, at the priority its
// kind of operation runs at, and waited for before the operation starts again or goes away.
namespace clipwerk::ops {

// Below the user interface, so a long copy never makes the window slow: the extraction one
// step, the separation, union and connection two.
enum class WorkerPriority { BelowNormal, Lowest };

// The nice value the calling thread gets on top of its own: five per step below normal.
int NiceStepsOf(WorkerPriority priority);

class CWmvWorker {
public:
    CWmvWorker() = default;
    ~CWmvWorker() { Wait(); }
    CWmvWorker(const CWmvWorker&) = delete;
    CWmvWorker& operator=(const CWmvWorker&) = delete;

    // Runs body on a new thread at the priority; a priority that cannot be set leaves the
    // thread at the caller's, and the run goes on.
    void Start(WorkerPriority priority, std::function<void()> body);
    // Returns once the thread (if any) has ended.
    void Wait();

private:
    std::thread m_thread;
};

} // namespace clipwerk::ops
