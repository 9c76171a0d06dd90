#include "WmvMerge.h"

#include <utility>

namespace clipwerk::ops {

using namespace wmf;

void CWmvMerge::Begin(Writer writer)
{
    std::lock_guard lock(m_mutex);
    m_writer = std::move(writer);
    m_queue[0] = {};
    m_queue[1] = {};
    m_writing = false;
    m_stopped = false;
    m_result = S_OK;
}

bool CWmvMerge::Offer(int source, int64_t time, QWORD duration, DWORD flags, INSSBuffer* sample)
{
    DWORD length = 0;
    sample->GetLength(&length);
    std::unique_lock lock(m_mutex);
    CSourceQueue& queue = m_queue[source];
    if (IsFull(queue)) {
        while (Going() && !HasRoom(queue)) {
            // Never waits while a queued sample could go and nobody writes it: then this
            // thread writes.
            if (!m_writing && ReadySource() >= 0) {
                m_writing = true;
                WriteReady(lock);
                continue;
            }
            queue.waiting = true;
            m_changed.wait(lock);
            queue.waiting = false;
        }
    }
    if (!Going()) {
        return false;
    }
    if (!m_writing && IsNext(source, time)) {
        // Written without being held, so the reader can use the sample's memory again.
        m_writing = true;
        lock.unlock();
        const HRESULT hr = m_writer(source, time, duration, flags, sample);
        lock.lock();
        Record(hr);
    } else {
        queue.items.push_back({time, duration, flags, ComPtr<INSSBuffer>::Share(sample), length});
        queue.bytes += length;
        if (m_writing) {
            return true;   // the writer looks again before it lets go
        }
        m_writing = true;
    }
    // What this sample let go (the other source's queued ones that come before it, or the
    // ones queued while it was written).
    WriteReady(lock);
    return true;
}

void CWmvMerge::Finish(int source)
{
    std::unique_lock lock(m_mutex);
    m_queue[source].finished = true;
    if (!m_writing) {
        m_writing = true;
        WriteReady(lock);
    }
    m_changed.notify_all();
}

void CWmvMerge::Stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

HRESULT CWmvMerge::End()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_writing; });
    if (Going()) {
        // Both sources have finished: everything left is in merge order.
        m_writing = true;
        WriteReady(lock);
    }
    m_queue[0] = {};
    m_queue[1] = {};
    return m_result;
}

HRESULT CWmvMerge::Result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

bool CWmvMerge::IsWaiting(int source) const
{
    std::lock_guard lock(m_mutex);
    return m_queue[source].waiting;
}

bool CWmvMerge::IsFull(const CSourceQueue& queue) const
{
    return !queue.items.empty() && (queue.items.size() >= m_queueSamples || queue.bytes >= m_queueBytes);
}

bool CWmvMerge::HasRoom(const CSourceQueue& queue) const
{
    return queue.items.size() <= m_queueSamples / 2 && queue.bytes <= m_queueBytes / 2;
}

// Whether a sample of source at time can be written before anything else: its source has
// nothing queued, and the other source's first queued sample comes later (at equal times
// the video's goes first), or the other source has finished with nothing queued.
bool CWmvMerge::IsNext(int source, int64_t time) const
{
    if (!m_queue[source].items.empty()) {
        return false;
    }
    const CSourceQueue& theirs = m_queue[1 - source];
    if (theirs.items.empty()) {
        return theirs.finished;
    }
    return source == 0 ? time <= theirs.items.front().time : time < theirs.items.front().time;
}

// The source whose first queued sample is the next one of the merge, or -1 while that
// cannot be known yet (the other source has nothing queued and has not finished).
int CWmvMerge::ReadySource() const
{
    const CSourceQueue& video = m_queue[0];
    const CSourceQueue& audio = m_queue[1];
    if (video.items.empty() || audio.items.empty()) {
        if (!video.items.empty() && audio.finished) {
            return 0;
        }
        if (!audio.items.empty() && video.finished) {
            return 1;
        }
        return -1;
    }
    return video.items.front().time <= audio.items.front().time ? 0 : 1;
}

// Run by the writer with the lock held: writes, in merge order and with the lock let go
// meanwhile, every queued sample the merge allows, and stops being the writer only while
// still holding the lock after finding nothing more. A sample queued after that finds no
// writer, and the thread that queued it becomes one.
void CWmvMerge::WriteReady(std::unique_lock<std::mutex>& lock)
{
    for (int source = ReadySource(); source >= 0 && Going(); source = ReadySource()) {
        CSourceQueue& queue = m_queue[source];
        CQueued item = std::move(queue.items.front());
        queue.items.pop_front();
        queue.bytes -= item.bytes;
        if (HasRoom(queue)) {
            m_changed.notify_all();
        }
        lock.unlock();
        const HRESULT hr = m_writer(source, item.time, item.duration, item.flags, item.sample.Get());
        item.sample.Reset();
        lock.lock();
        Record(hr);
    }
    m_writing = false;
    m_changed.notify_all();
}

void CWmvMerge::Record(HRESULT hr)
{
    if (hr != S_OK && m_result == S_OK) {
        m_result = hr;
    }
}

} // namespace clipwerk::ops
