#include "TimeMmanager.h"

#include <chrono>

namespace clipwerk {

uint32_t TimeGetTime()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

CTimeMmanager::CTimeMmanager(TickSource now) : m_now(now != nullptr ? now : &TimeGetTime)
{
    Restart();
    ClearTotal();
}

void CTimeMmanager::Restart()
{
    m_start = m_now();
}

void CTimeMmanager::ClearTotal()
{
    m_total = 0;
}

void CTimeMmanager::SetInterval(uint32_t ms)
{
    m_interval = ms;
}

uint32_t CTimeMmanager::Accumulate()
{
    m_total += Elapsed();
    return m_total;
}

uint32_t CTimeMmanager::GetTotal() const
{
    return m_total;
}

uint32_t CTimeMmanager::Elapsed() const
{
    return m_now() - m_start;
}

bool CTimeMmanager::IsDue() const
{
    return m_interval < Elapsed();
}

} // namespace clipwerk
