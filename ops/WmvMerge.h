#pragma once

#include "wmf/WmfInterfaces.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// The samples of two sources (0: video, 1: sound), each delivered on a thread of its own
// and in its own order, merged by time into one writer: the video first at equal times, so
// that what is written depends on the two sources alone, never on how their threads run.
//
// A sample that is the next one of the merge is written at once by the thread that offers
// it; any other waits in its source's queue. A source whose queue is full waits until the
// queue is half emptied. At most one thread writes at a time (the writer); a thread that
// finds nothing to write or another thread writing leaves at once, and the writer lets go
// only after it has found nothing more that the merge allows. So whenever a queued sample
// can go, some thread is writing it, and a source that waits for room waits only for the
// other source's next sample or end (that source has nothing queued), or for the writer.
namespace clipwerk::ops {

class CWmvMerge {
public:
    // Writes one sample of source; anything but S_OK ends the merge. Called without the
    // merge's lock held (it may call Stop), by one thread at a time, in merge order.
    using Writer = std::function<wmf::HRESULT(int source, int64_t time, wmf::QWORD duration, wmf::DWORD flags,
                                              wmf::INSSBuffer* sample)>;

    // A queue is full at queueSamples samples or queueBytes bytes (but never when empty).
    CWmvMerge(size_t queueSamples, size_t queueBytes) : m_queueSamples(queueSamples), m_queueBytes(queueBytes) {}
    CWmvMerge(const CWmvMerge&) = delete;
    CWmvMerge& operator=(const CWmvMerge&) = delete;

    // A new run through writer, with empty queues.
    void Begin(Writer writer);
    // The next sample of source, in that source's order: written or queued (its buffer
    // kept). False, and nothing queued, once the merge was stopped or a write failed.
    bool Offer(int source, int64_t time, wmf::QWORD duration, wmf::DWORD flags, wmf::INSSBuffer* sample);
    // The source delivers no more: the other one's samples need not wait for it.
    void Finish(int source);
    // Nothing more is written; a source waiting for room is let go.
    void Stop();
    // Once both sources have finished: waits for the writer, drops what a stop left queued
    // and returns the first failed write's result (S_OK if none failed).
    wmf::HRESULT End();
    wmf::HRESULT Result() const;
    // Whether the thread of source waits in Offer for room (lets a test set up a schedule).
    bool IsWaiting(int source) const;

private:
    struct CQueued {
        int64_t time = 0;
        wmf::QWORD duration = 0;
        wmf::DWORD flags = 0;
        wmf::ComPtr<wmf::INSSBuffer> sample;
        size_t bytes = 0;
    };
    struct CSourceQueue {
        std::deque<CQueued> items;   // samples not yet written, in delivery order
        size_t bytes = 0;
        bool finished = false;
        bool waiting = false;        // its thread waits for room
    };

    bool Going() const { return !m_stopped && m_result == wmf::S_OK; }
    bool IsFull(const CSourceQueue& queue) const;
    bool HasRoom(const CSourceQueue& queue) const;
    bool IsNext(int source, int64_t time) const;
    int ReadySource() const;
    void WriteReady(std::unique_lock<std::mutex>& lock);
    void Record(wmf::HRESULT hr);

    const size_t m_queueSamples;
    const size_t m_queueBytes;
    Writer m_writer;
    // Everything below is guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;   // room made, the writer let go, an end, a stop
    CSourceQueue m_queue[2];
    bool m_writing = false;              // a thread is the writer
    bool m_stopped = false;
    wmf::HRESULT m_result = wmf::S_OK;
};

} // namespace clipwerk::ops
