#include "AutoResetEvent.h"

namespace clipwerk::wmv {

void CAutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_signal.notify_one();
}

void CAutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

void CAutoResetEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_signal.wait(lock, [this] { return m_set; });
    m_set = false;
}

} // namespace clipwerk::wmv
