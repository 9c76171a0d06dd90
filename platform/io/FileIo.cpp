#include "FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace clipwerk::io {

namespace {
constexpr size_t kWriteBuffer = 256u << 10; // small enough to stay in cache until written
// A copy's buffer: read and written again while it is still in the processor's cache.
constexpr int64_t kCopyBuffer = int64_t{1} << 20;

// Whether the kernel's copy between files is worth asking for on the file system of fd: on
// network file systems, whose server copies without the bytes crossing the network. On local
// ones it is a splice through a 64 KiB pipe, which takes longer than reading and writing
// 1 MiB at a time (ext4, 231 MB: 45 ms at best against 37 ms), and extents are shared only
// for ranges that start on a block, which samples never do.
bool KernelCopyPays(int fd)
{
    constexpr long kNfs = 0x6969;
    constexpr long kSmb = 0x517B;
    constexpr long kCifs = 0xFF534D42;
    constexpr long kSmb2 = 0xFE534D42;
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) {
        return false;
    }
    const auto type = static_cast<long>(fs.f_type);
    return type == kNfs || type == kSmb || type == kCifs || type == kSmb2;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int64_t pos, int& error)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, pos);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        pos += n;
    }
    return true;
}
} // namespace

std::string WideToUtf8(const std::wstring& text)
{
    return safeout::WideToBytes(text);
}

std::wstring Utf8ToWide(const std::string& text)
{
    return safeout::BytesToWide(text);
}

std::wstring ForDisplay(const std::wstring& name)
{
    return safeout::ForDisplay(name);
}

std::wstring ForDisplayText(const std::wstring& text)
{
    return safeout::ForDisplayText(text);
}

bool MayReplaceOutput(const std::wstring& path)
{
    return safeout::MayReplace(WideToUtf8(path));
}

int RemoveOutputLeftovers(const std::wstring& path)
{
    return safeout::RemoveLeftovers(WideToUtf8(path));
}

namespace {
std::mutex g_failureMutex;
COutputFailure g_failure;

void RecordOutputFailure(const std::wstring& path, int code)
{
    std::lock_guard lock(g_failureMutex);
    g_failure = {path, code};
}
} // namespace

COutputFailure TakeOutputFailure()
{
    std::lock_guard lock(g_failureMutex);
    return std::exchange(g_failure, {});
}

void SetOutputReplacing(bool replacing)
{
    safeout::SetReplacing(replacing);
}

void ForgetOutputFailure()
{
    std::lock_guard lock(g_failureMutex);
    g_failure = {};
}

bool SameFile(const std::wstring& a, const std::wstring& b)
{
    struct stat sa {};
    struct stat sb {};
    if (stat(WideToUtf8(a).c_str(), &sa) != 0 || stat(WideToUtf8(b).c_str(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The readers that hold a descriptor. Taking a descriptor away and pinning one for a read
// happen under one lock, so a descriptor is never closed while a read uses it.
class CReaderPool {
public:
    static CReaderPool& Get()
    {
        // Never destroyed: a reader that outlives main's return can still close.
        static CReaderPool* pool = new CReaderPool;
        return *pool;
    }

    std::mutex mutex;
    std::vector<const CFileReader*> holders;
    uint64_t clock = 0;
    std::atomic<uint64_t> reads{0};

    void Remove(const CFileReader* r)
    {
        holders.erase(std::remove(holders.begin(), holders.end(), r), holders.end());
    }

    // Gives back the least recently read unpinned descriptor while the pool is full.
    void MakeRoom()
    {
        while (holders.size() >= CFileReader::kMaxOpenDescriptors) {
            const CFileReader* oldest = nullptr;
            for (const CFileReader* r : holders) {
                if (r->m_pins == 0 && (oldest == nullptr || r->m_lastUse < oldest->m_lastUse)) {
                    oldest = r;
                }
            }
            if (oldest == nullptr) {
                return; // every holder is reading right now: one more for a moment
            }
            close(oldest->m_fd);
            oldest->m_fd = -1;
            Remove(oldest);
        }
    }
};

namespace {

thread_local std::function<bool()> t_stopCheck;

// Opens a regular file read-only; fills st. -1 with errno-like error otherwise.
int OpenRegular(const std::string& path, struct stat& st, int& error)
{
    // Non-blocking, so that a named pipe or a device given as input is refused at once
    // instead of waiting forever for a writer; only regular files are media files.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

} // namespace

bool StopRequested()
{
    return t_stopCheck && t_stopCheck();
}

CStopCheckScope::CStopCheckScope(std::function<bool()> check) : m_previous(std::move(t_stopCheck))
{
    t_stopCheck = std::move(check);
}

CStopCheckScope::~CStopCheckScope()
{
    t_stopCheck = std::move(m_previous);
}

uint64_t CFileReader::ReadCalls()
{
    return CReaderPool::Get().reads.load(std::memory_order_relaxed);
}

size_t CFileReader::OpenDescriptors()
{
    CReaderPool& pool = CReaderPool::Get();
    std::lock_guard lock(pool.mutex);
    return pool.holders.size();
}

CFileReader::~CFileReader() { Close(); }

int CFileReader::Open(const std::wstring& path)
{
    Close();
    const std::string name = WideToUtf8(path);
    struct stat st {};
    int error = 0;
    CReaderPool& pool = CReaderPool::Get();
    std::lock_guard lock(pool.mutex);
    pool.MakeRoom();
    const int fd = OpenRegular(name, st, error);
    if (fd < 0) {
        return m_lastError = error;
    }
    m_fd = fd;
    m_open = true;
    m_path = name;
    m_size = st.st_size;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_lastUse = ++pool.clock;
    pool.holders.push_back(this);
    return 0;
}

void CFileReader::Close()
{
    if (m_open) {
        CReaderPool& pool = CReaderPool::Get();
        std::lock_guard lock(pool.mutex);
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
            pool.Remove(this);
        }
    }
    m_open = false;
    m_path.clear();
    m_size = 0;
}

int CFileReader::Acquire() const
{
    if (!m_open) {
        m_lastError = EBADF;
        return -1;
    }
    CReaderPool& pool = CReaderPool::Get();
    std::lock_guard lock(pool.mutex);
    if (m_fd < 0) {
        pool.MakeRoom();
        struct stat st {};
        int error = 0;
        const int fd = OpenRegular(m_path, st, error);
        if (fd < 0) {
            m_lastError = error;
            return -1;
        }
        if (static_cast<uint64_t>(st.st_dev) != m_device || static_cast<uint64_t>(st.st_ino) != m_inode) {
            close(fd);
            m_lastError = ESTALE; // another file under the name now
            return -1;
        }
        m_fd = fd;
        pool.holders.push_back(this);
    }
    ++m_pins;
    m_lastUse = ++pool.clock;
    return m_fd;
}

void CFileReader::Unpin() const
{
    CReaderPool& pool = CReaderPool::Get();
    std::lock_guard lock(pool.mutex);
    --m_pins;
}

int64_t CFileReader::ReadSomeAt(int64_t pos, void* buffer, size_t size) const
{
    if (pos < 0) {
        m_lastError = EBADF;
        return -1;
    }
    const int fd = Acquire();
    if (fd < 0) {
        return -1;
    }
    CReaderPool& pool = CReaderPool::Get();
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    int64_t result = 0;
    while (done < size) {
        pool.reads.fetch_add(1, std::memory_order_relaxed);
        const ssize_t n = pread(fd, out + done, size - done, pos + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_lastError = errno;
            result = -1;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    Unpin();
    return result < 0 ? -1 : static_cast<int64_t>(done);
}

bool CFileReader::ReadAt(int64_t pos, void* buffer, size_t size) const
{
    return ReadSomeAt(pos, buffer, size) == static_cast<int64_t>(size);
}

int64_t CFileReader::NextDataAt(int64_t pos) const
{
    if (pos >= m_size) {
        return m_size;
    }
    const int fd = Acquire();
    if (fd < 0) {
        return pos;
    }
    const off_t data = lseek(fd, pos, SEEK_DATA);
    Unpin();
    if (data < 0) {
        // ENXIO: nothing but a hole up to the end; anything else: the system cannot tell.
        return errno == ENXIO ? m_size : pos;
    }
    return std::min<int64_t>(std::max<int64_t>(data, pos), m_size);
}

namespace {
std::atomic<int> g_copyWay{static_cast<int>(CFileWriter::CopyWay::Auto)};
} // namespace

void CFileWriter::SetCopyWay(CopyWay way)
{
    g_copyWay.store(static_cast<int>(way), std::memory_order_relaxed);
}

CFileWriter::~CFileWriter() { Discard(); }

int CFileWriter::Create(const std::wstring& path, safeout::Replace replace)
{
    Discard();
    m_path = path;
    m_written = 0;
    m_flushed = 0;
    m_lastError = 0;
    m_inputFailed = false;
    m_buffer.clear();
    const int error = m_file.Create(path, replace);
    if (error != 0) {
        RecordOutputFailure(path, error);
        return m_lastError = error;
    }
    m_fd = m_file.Descriptor();
    const auto way = static_cast<CopyWay>(g_copyWay.load(std::memory_order_relaxed));
    m_kernelCopy = way == CopyWay::Kernel || (way == CopyWay::Auto && KernelCopyPays(m_fd));
    m_buffer.reserve(kWriteBuffer);
    return 0;
}

void CFileWriter::Discard()
{
    m_file.Discard();
    m_fd = -1;
    m_buffer.clear();
    m_pendingInput = nullptr;
    m_pendingBytes = 0;
}

bool CFileWriter::Put(const uint8_t* data, size_t size, int64_t pos)
{
    if (WriteAll(m_fd, data, size, pos, m_lastError)) {
        return true;
    }
    RecordOutputFailure(m_path, m_lastError);
    return false;
}

int CFileWriter::Fail(int error)
{
    Discard();
    RecordOutputFailure(m_path, error);
    return m_lastError = error;
}

bool CFileWriter::Write(const void* data, size_t size)
{
    if (!CopyPending()) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (m_buffer.size() + size > kWriteBuffer) {
        if (!Flush()) {
            return false;
        }
        if (size >= kWriteBuffer) {
            // Large blocks go straight to the file without a copy.
            if (!Put(bytes, size, m_flushed)) {
                return false;
            }
            m_flushed += static_cast<int64_t>(size);
            m_written = m_flushed;
            return true;
        }
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    m_written += static_cast<int64_t>(size);
    return true;
}

bool CFileWriter::CopyFrom(const CFileReader& input, int64_t pos, int64_t size)
{
    if (Failed() || pos < 0 || size < 0 || !input.IsOpen()) {
        return false;
    }
    // A copy past the input's end is made now, so that it fails as itself, not in a later call.
    const bool withinInput = size <= input.Size() - pos;
    if (withinInput && m_pendingBytes > 0 && &input == m_pendingInput && pos == m_pendingFrom + m_pendingBytes &&
        size <= kMaxJoinedCopy - m_pendingBytes) {
        m_pendingBytes += size;
        m_written += size;
        return true;
    }
    if (!CopyPending() || !Flush()) {
        return false;
    }
    m_pendingInput = &input;
    m_pendingFrom = pos;
    m_pendingBytes = size;
    m_written += size;
    return withinInput || CopyPending();
}

bool CFileWriter::CopyPending()
{
    if (Failed()) {
        return false;
    }
    if (m_pendingBytes == 0) {
        return true;
    }
    const CFileReader& input = *m_pendingInput;
    const int64_t pos = m_pendingFrom;
    const int64_t size = m_pendingBytes;
    m_pendingInput = nullptr;
    m_pendingBytes = 0;
    m_written = m_flushed;   // what follows counts what really reaches the file
    const auto inputFailed = [this] {
        m_inputFailed = true;
        return false;
    };
    loff_t from = pos;
    loff_t to = m_flushed;
    int64_t left = size;
    const int in = m_kernelCopy ? input.Acquire() : -1;
    if (m_kernelCopy && in < 0) {
        return inputFailed();
    }
    CReaderPool& pool = CReaderPool::Get();
    while (in >= 0 && left > 0) {
        pool.reads.fetch_add(1, std::memory_order_relaxed);
        const ssize_t n = copy_file_range(in, &from, m_fd, &to, static_cast<size_t>(left), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
            m_lastError = errno;
            RecordOutputFailure(m_path, m_lastError);
            input.Unpin();
            return false;
        }
        if (n <= 0) {
            break;   // not offered here, or the input ended early: the buffered copy tells which
        }
        left -= n;
    }
    if (in >= 0) {
        input.Unpin();
    }
    m_flushed = to;
    m_written = m_flushed;
    // What the kernel did not copy goes through a buffer, which also finds a short input.
    m_copyBuffer.resize(kCopyBuffer);
    while (left > 0) {
        const auto n = static_cast<size_t>(std::min<int64_t>(left, kCopyBuffer));
        if (!input.ReadAt(from, m_copyBuffer.data(), n)) {
            return inputFailed();
        }
        if (!Put(m_copyBuffer.data(), n, m_flushed)) {
            return false;
        }
        m_flushed += static_cast<int64_t>(n);
        m_written = m_flushed;
        from += static_cast<loff_t>(n);
        left -= static_cast<int64_t>(n);
    }
    return true;
}

bool CFileWriter::WriteAt(int64_t pos, const void* data, size_t size)
{
    if (!CopyPending() || pos < 0 || pos + static_cast<int64_t>(size) > m_written) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The part that is still in the buffer is patched there; the rest on disk.
    for (size_t i = 0; i < size; ++i) {
        const int64_t at = pos + static_cast<int64_t>(i);
        if (at >= m_flushed) {
            m_buffer[static_cast<size_t>(at - m_flushed)] = bytes[i];
        }
    }
    if (pos < m_flushed) {
        const size_t onDisk = static_cast<size_t>(std::min<int64_t>(m_flushed - pos, static_cast<int64_t>(size)));
        return Put(bytes, onDisk, pos);
    }
    return true;
}

bool CFileWriter::Flush()
{
    if (!CopyPending()) {
        return false;
    }
    if (!m_buffer.empty()) {
        if (!Put(m_buffer.data(), m_buffer.size(), m_flushed)) {
            return false;
        }
        m_flushed += static_cast<int64_t>(m_buffer.size());
        m_buffer.clear();
    }
    return true;
}

int64_t CFileWriter::ReadBackAt(int64_t pos, void* buffer, size_t size)
{
    if (!Flush() || pos < 0) {
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(m_fd, out + done, size - done, pos + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int CFileWriter::Close()
{
    if (m_fd < 0) {
        return m_lastError;
    }
    if (!Flush()) {
        return Fail(m_lastError != 0 ? m_lastError : EIO);   // EIO: a copy's input fell short
    }
    m_fd = -1;
    m_buffer.clear();
    const int error = m_file.Commit();
    if (error != 0) {
        RecordOutputFailure(m_path, error);
        return m_lastError = error;
    }
    return 0;
}

} // namespace clipwerk::io
