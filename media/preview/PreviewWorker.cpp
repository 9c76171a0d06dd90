#include "PreviewWorker.h"

namespace clipwerk::preview {

CPreviewWorker::CPreviewWorker(std::unique_ptr<CPacketSource> source, Deliver deliver)
    : m_source(std::move(source)), m_deliver(std::move(deliver))
{
    m_openCode = m_decoder.Open(m_source->Track());
    m_thread = std::thread([this] { Run(); });
}

CPreviewWorker::~CPreviewWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

uint64_t CPreviewWorker::Request(PictureSlot slot, size_t frame)
{
    uint64_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        number = m_nextRequest++;
        const auto index = static_cast<size_t>(slot);
        m_pending[index] = CPending{number, frame};
        m_latest[index] = number;
    }
    m_wake.notify_all();
    return number;
}

void CPreviewWorker::Hold(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

uint64_t CPreviewWorker::Decoded() const
{
    std::lock_guard lock(m_mutex);
    return m_decoded;
}

bool CPreviewWorker::Overtaken(int slot, uint64_t request)
{
    std::lock_guard lock(m_mutex);
    return m_quit || m_latest[slot] != request;
}

void CPreviewWorker::Run()
{
    for (;;) {
        int slot = -1;
        CPending pending;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                if (m_quit) {
                    return true;
                }
                if (m_held) {
                    return false;
                }
                for (const auto& p : m_pending) {
                    if (p) {
                        return true;
                    }
                }
                return false;
            });
            if (m_quit) {
                return;
            }
            // The oldest waiting request goes first, so no slot starves another.
            for (int s = 0; s < kPictureSlots; ++s) {
                if (m_pending[s] && (slot < 0 || m_pending[s]->request < pending.request)) {
                    slot = s;
                    pending = *m_pending[s];
                }
            }
            m_pending[slot].reset();
        }

        CPictureResult result;
        result.slot = static_cast<PictureSlot>(slot);
        result.request = pending.request;
        const auto& packets = m_source->Packets();
        if (m_openCode != 0 || pending.frame >= packets.size()) {
            result.code = m_openCode != 0 ? m_openCode : kDecodeFailed;
            result.exact = true;
            m_deliver(std::move(result));
            continue;
        }
        CFramePick pick{pending.frame, pending.frame};
        while (pick.key > 0 && !packets[pick.key].key) {
            --pick.key;
        }
        if (pick.key != pick.frame) {
            CPictureResult quick = result;
            quick.frame = pick.key;
            quick.code = m_decoder.Decode(*m_source, CFramePick{pick.key, pick.key}, quick.picture);
            if (Overtaken(slot, pending.request)) {
                continue;
            }
            m_deliver(std::move(quick));
            if (Overtaken(slot, pending.request)) {
                continue;
            }
        }
        result.frame = pick.frame;
        result.exact = true;
        result.code = m_decoder.Decode(*m_source, pick, result.picture);
        {
            std::lock_guard lock(m_mutex);
            ++m_decoded;
        }
        if (!Overtaken(slot, pending.request)) {
            m_deliver(std::move(result));
        }
    }
}

} // namespace clipwerk::preview
