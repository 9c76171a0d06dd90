#pragma once

#include <cstdint>

namespace clipwerk {

// A millisecond tick that wraps every 2^32 ms (about 49.7 days); differences of ticks are
// taken modulo 2^32, so a wrap during a run costs nothing.
using TickSource = uint32_t (*)();
uint32_t TimeGetTime();

// The run timer of an operation panel: the time spent working, without the time spent
// pumping messages, and the throttle of the progress display.
class CTimeMmanager {
public:
    explicit CTimeMmanager(TickSource now = &TimeGetTime);
    virtual ~CTimeMmanager() = default;

    // start = now
    virtual void Restart();
    // total = 0
    virtual void ClearTotal();
    // interval = ms
    virtual void SetInterval(uint32_t ms);
    // total += Elapsed(); returns the new total
    virtual uint32_t Accumulate();
    virtual uint32_t GetTotal() const;
    // now - start, in unsigned 32-bit tick arithmetic
    virtual uint32_t Elapsed() const;
    // interval < Elapsed()
    virtual bool IsDue() const;

private:
    TickSource m_now;
    uint32_t m_total = 0;
    uint32_t m_start = 0;
    uint32_t m_interval = 0;
};

} // namespace clipwerk
