#pragma once

#include "preview/FrameDecoder.h"
#include "preview/PacketSource.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Decodes the preview's pictures on a thread of its own, so that whoever asks never waits.
// Each slot (the cursor, the section's start, its end) keeps only its newest request: one
// overtaken before its turn is dropped. A request for a frame that is no key frame is
// answered twice when nothing newer is waiting: first the key frame before it (quick), then
// the exact frame.
namespace clipwerk::preview {

enum class PictureSlot { Cursor = 0, Start = 1, End = 2 };
inline constexpr int kPictureSlots = 3;

struct CPictureResult {
    PictureSlot slot = PictureSlot::Cursor;
    uint64_t request = 0;    // the number Request returned
    size_t frame = 0;        // the packet the picture shows
    bool exact = false;      // false: the key frame before the asked one, more to come
    int code = 0;            // 0, kNoDecoder or kDecodeFailed
    CPicture picture;
};

class CPreviewWorker {
public:
    using Deliver = std::function<void(CPictureResult&&)>;

    // Takes the source; deliver is called on the worker's thread.
    CPreviewWorker(std::unique_ptr<CPacketSource> source, Deliver deliver);
    ~CPreviewWorker();
    CPreviewWorker(const CPreviewWorker&) = delete;
    CPreviewWorker& operator=(const CPreviewWorker&) = delete;

    const CPacketSource& Source() const { return *m_source; }
    // Asks for the picture of packet frame in a slot; returns the request's number.
    uint64_t Request(PictureSlot slot, size_t frame);

    // For tests: while held, the worker takes no request (it finishes the one it decodes).
    void Hold(bool held);
    // Requests decoded so far (each exact answer counts once).
    uint64_t Decoded() const;

private:
    struct CPending {
        uint64_t request = 0;
        size_t frame = 0;
    };
    void Run();
    bool Overtaken(int slot, uint64_t request);

    std::unique_ptr<CPacketSource> m_source;
    Deliver m_deliver;
    CFrameDecoder m_decoder;
    int m_openCode = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<CPending> m_pending[kPictureSlots];
    uint64_t m_latest[kPictureSlots] = {};
    uint64_t m_nextRequest = 1;
    uint64_t m_decoded = 0;
    bool m_held = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace clipwerk::preview
