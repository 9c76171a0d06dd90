#include "WmvWorker.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace clipwerk::ops {

namespace {

// Linux keeps a nice value per thread: the one of the thread's own id.
void LowerThisThread(WorkerPriority priority)
{
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) {
        return;
    }
    (void)setpriority(PRIO_PROCESS, tid, current + NiceStepsOf(priority));
}

} // namespace

int NiceStepsOf(WorkerPriority priority)
{
    return priority == WorkerPriority::Lowest ? 10 : 5;
}

void CWmvWorker::Start(WorkerPriority priority, std::function<void()> body)
{
    Wait();
    m_thread = std::thread([priority, body = std::move(body)] {
        LowerThisThread(priority);
        body();
    });
}

void CWmvWorker::Wait()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace clipwerk::ops
