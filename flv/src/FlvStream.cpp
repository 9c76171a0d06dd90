#include "FlvStream.h"

#include "FlvText.h"
#include "base/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- CFlvReadStream ---------------------------------------------------------------

namespace {
// Sources of this process that hold a descriptor, and how many may before new ones park.
std::atomic<int> g_openSources{0};
constexpr int kSourcesKeptOpen = 8;
} // namespace

CFlvReadStream::~CFlvReadStream()
{
    Close();
}

bool CFlvReadStream::Open(const std::wstring& path)
{
    Close();
    m_path = safeout::WideToBytes(path);
    if (!OpenPath()) {
        return false;
    }
    struct stat st {};
    if (fstat(m_fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_pos = 0;
    m_bufLen = 0;
    return true;
}

bool CFlvReadStream::OpenPath()
{
    // Non-blocking, so that naming a FIFO fails at the seek instead of waiting for a writer.
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    g_openSources.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CFlvReadStream::CloseDescriptor()
{
    ::close(m_fd);
    m_fd = -1;
    g_openSources.fetch_sub(1, std::memory_order_relaxed);
}

void CFlvReadStream::Close()
{
    if (m_fd >= 0) {
        CloseDescriptor();
    }
    m_parked = false;
    m_holds = 0;
    m_bufLen = 0;
    m_buf.reset();
}

void CFlvReadStream::Park()
{
    if (m_fd < 0 || m_holds > 0) {
        return;
    }
    CloseDescriptor();
    m_parked = true;
    m_bufLen = 0;
    m_buf.reset();
}

void CFlvReadStream::ParkIfCrowded()
{
    if (g_openSources.load(std::memory_order_relaxed) > kSourcesKeptOpen) {
        Park();
    }
}

void CFlvReadStream::Release()
{
    if (m_holds > 0 && --m_holds == 0 && m_parked) {
        Park();
    }
}

bool CFlvReadStream::Reacquire()
{
    if (m_fd >= 0) {
        return true;
    }
    if (!m_parked || m_replaced) {
        m_error = EBADF;
        return false;
    }
    if (!OpenPath()) {
        return false;
    }
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode) {
        // Another file under the same name now: its bytes are not the payloads we indexed.
        CloseDescriptor();
        m_replaced = true;
        m_error = ESTALE;
        return false;
    }
    // Parked again by the last Release, or at once by the caller when nothing holds it.
    return true;
}

bool CFlvReadStream::SeekEnd()
{
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) {
        m_error = errno;
        return false;
    }
    m_pos = static_cast<uint64_t>(end);
    return true;
}

bool CFlvReadStream::Seek(uint64_t position)
{
    if (m_fd < 0 && !m_parked) {
        m_error = EBADF;
        return false;
    }
    m_pos = position;
    return true;
}

bool CFlvReadStream::Tell(uint64_t& position) const
{
    position = m_pos;
    return m_fd >= 0 || m_parked;
}

size_t CFlvReadStream::Buffered() const
{
    if (m_pos < m_bufStart || m_pos >= m_bufStart + m_bufLen) {
        return 0;
    }
    return static_cast<size_t>(m_bufStart + m_bufLen - m_pos);
}

bool CFlvReadStream::Fill()
{
    if (!Reacquire()) {
        return false;
    }
    if (!m_buf) {
        m_buf = std::make_unique<uint8_t[]>(kBufferSize);
    }
    for (;;) {
        const ssize_t got = ::pread(m_fd, m_buf.get(), kBufferSize, static_cast<off_t>(m_pos));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            m_error = got < 0 ? errno : 0;
            m_bufLen = 0;
            return false;
        }
        m_bufStart = m_pos;
        m_bufLen = static_cast<size_t>(got);
        return true;
    }
}

size_t CFlvReadStream::Read(void* dst, size_t n)
{
    m_error = 0;
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        size_t have = Buffered();
        if (have == 0 && !Fill()) {
            break;
        }
        have = Buffered();
        const size_t k = std::min(have, n - done);
        std::memcpy(out + done, m_buf.get() + (m_pos - m_bufStart), k);
        m_pos += k;
        done += k;
    }
    return done;
}

CFlvReadStream::CopyResult CFlvReadStream::CopyTo(CFlvWriteStream& out, uint64_t length)
{
    m_error = 0;
    if (length > 0 && Buffered() < length && !Reacquire()) {
        return CopyResult::ReadFailed;
    }
    while (length > 0) {
        size_t have = Buffered();
        if (have == 0) {
            // Large runs go straight into the output buffer: one copy fewer.
            size_t room = 0;
            uint8_t* dst = out.Room(room);
            if (!dst) {
                return CopyResult::WriteFailed;
            }
            if (length >= room && m_fd >= 0) {
                const ssize_t got = ::pread(m_fd, dst, room, static_cast<off_t>(m_pos));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    m_error = got < 0 ? errno : 0;
                    return CopyResult::ReadFailed;
                }
                out.Commit(static_cast<size_t>(got));
                m_pos += static_cast<uint64_t>(got);
                length -= static_cast<uint64_t>(got);
                continue;
            }
            if (!Fill()) {
                return CopyResult::ReadFailed;
            }
            have = Buffered();
        }
        const size_t k = static_cast<size_t>(std::min<uint64_t>(have, length));
        if (out.Write(m_buf.get() + (m_pos - m_bufStart), k) != k) {
            return CopyResult::WriteFailed;
        }
        m_pos += k;
        length -= k;
    }
    return CopyResult::Ok;
}

bool CFlvReadStream::IsSameFile(uint64_t device, uint64_t inode) const
{
    return (m_fd >= 0 || m_parked) && m_device == device && m_inode == inode;
}

// ---- CFlvWriteStream --------------------------------------------------------------

CFlvWriteStream::~CFlvWriteStream()
{
    if (m_fd >= 0) {
        Close();
    }
}

bool CFlvWriteStream::Create(const std::wstring& path)
{
    Discard();
    const int error = m_file.Create(path);
    if (error != 0) {
        m_error = error;
        return false;
    }
    m_fd = m_file.Descriptor();
    m_buf = std::make_unique<uint8_t[]>(kBufferSize);
    m_pos = 0;
    m_bufLen = 0;
    m_failed = false;
    m_error = 0;
    return true;
}

size_t CFlvWriteStream::Write(const void* src, size_t n)
{
    if (m_failed || m_fd < 0) {
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(src);
    if (n > kBufferSize - m_bufLen) {
        if (!Flush()) {
            return 0;
        }
        if (n >= kBufferSize) {
            if (!WriteAll(p, n, m_pos)) {
                return 0;
            }
            m_pos += n;
            return n;
        }
    }
    std::memcpy(m_buf.get() + m_bufLen, p, n);
    m_bufLen += n;
    return n;
}

uint8_t* CFlvWriteStream::Room(size_t& available)
{
    available = 0;
    if (m_failed || m_fd < 0) {
        return nullptr;
    }
    if (m_bufLen == kBufferSize && !Flush()) {
        return nullptr;
    }
    available = kBufferSize - m_bufLen;
    return m_buf.get() + m_bufLen;
}

bool CFlvWriteStream::Seek(uint64_t position)
{
    if (!Flush()) {
        return false;
    }
    m_pos = position;
    return true;
}

bool CFlvWriteStream::Flush()
{
    if (m_failed || m_fd < 0) {
        return false;
    }
    if (m_bufLen > 0) {
        if (!WriteAll(m_buf.get(), m_bufLen, m_pos)) {
            return false;
        }
        m_pos += m_bufLen;
        m_bufLen = 0;
    }
    return true;
}

bool CFlvWriteStream::WriteAll(const uint8_t* p, size_t n, uint64_t at)
{
    while (n > 0) {
        const ssize_t put = ::pwrite(m_fd, p, n, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            m_error = put < 0 ? errno : ENOSPC;
            m_failed = true;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
        at += static_cast<uint64_t>(put);
    }
    return true;
}

bool CFlvWriteStream::Close()
{
    if (m_fd < 0) {
        return !m_failed;
    }
    // A file with a failed write never reaches the output name.
    if (!Flush()) {
        Discard();
        m_failed = true;
        return false;
    }
    m_fd = -1;
    m_buf.reset();
    if (const int error = m_file.Commit(); error != 0) {
        m_error = error;
        m_failed = true;
        return false;
    }
    return true;
}

void CFlvWriteStream::Discard()
{
    m_file.Discard();
    m_fd = -1;
    m_buf.reset();
    m_bufLen = 0;
}

bool FlvRegularFileIdentity(const std::wstring& path, uint64_t& device, uint64_t& inode)
{
    struct stat st {};
    if (::stat(safeout::WideToBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}
