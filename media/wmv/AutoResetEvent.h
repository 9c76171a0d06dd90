#pragma once

#include <condition_variable>
#include <mutex>

namespace clipwerk::wmv {

// An unnamed auto-reset event: Set wakes one waiter (or the next one to wait); several
// Sets before a Wait count as one.
class CAutoResetEvent {
public:
    void Set();
    void Reset();
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_set = false;
};

} // namespace clipwerk::wmv
