#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipwerk::io {

namespace {
constexpr size_t kWriteBuffer = 256u << 10; // small enough to stay in cache until written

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
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size())) {
            out += L'\uFFFD'; // not UTF-8: keep going, one replacement per bad byte
            ++i;
            continue;
        }
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            if ((cont & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        if (!ok) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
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

CFileReader::~CFileReader() { Close(); }

int CFileReader::Open(const std::wstring& path)
{
    Close();
    // Non-blocking, so that a named pipe or a device given as input is refused at once
    // instead of waiting forever for a writer; only regular files are media files.
    const int fd = open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return m_lastError = errno;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return m_lastError = error;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_size = st.st_size;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

void CFileReader::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
}

int64_t CFileReader::ReadSomeAt(int64_t pos, void* buffer, size_t size) const
{
    if (m_fd < 0 || pos < 0) {
        m_lastError = EBADF;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(m_fd, out + done, size - done, pos + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_lastError = errno;
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool CFileReader::ReadAt(int64_t pos, void* buffer, size_t size) const
{
    return ReadSomeAt(pos, buffer, size) == static_cast<int64_t>(size);
}

CFileWriter::~CFileWriter() { Close(); }

int CFileWriter::Create(const std::wstring& path)
{
    Close();
    const int fd = open(WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return m_lastError = errno;
    }
    m_fd = fd;
    m_written = 0;
    m_flushed = 0;
    m_lastError = 0;
    m_buffer.clear();
    m_buffer.reserve(kWriteBuffer);
    return 0;
}

bool CFileWriter::Write(const void* data, size_t size)
{
    if (m_fd < 0 || m_lastError != 0) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (m_buffer.size() + size > kWriteBuffer) {
        if (!Flush()) {
            return false;
        }
        if (size >= kWriteBuffer) {
            // Large blocks go straight to the file without a copy.
            if (!WriteAll(m_fd, bytes, size, m_flushed, m_lastError)) {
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

bool CFileWriter::WriteAt(int64_t pos, const void* data, size_t size)
{
    if (m_fd < 0 || m_lastError != 0 || pos < 0 || pos + static_cast<int64_t>(size) > m_written) {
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
        return WriteAll(m_fd, bytes, onDisk, pos, m_lastError);
    }
    return true;
}

bool CFileWriter::Flush()
{
    if (m_fd < 0) {
        return false;
    }
    if (m_lastError != 0) {
        return false;
    }
    if (!m_buffer.empty()) {
        if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size(), m_flushed, m_lastError)) {
            return false;
        }
        m_flushed += static_cast<int64_t>(m_buffer.size());
        m_buffer.clear();
    }
    return true;
}

int CFileWriter::Close()
{
    if (m_fd < 0) {
        return m_lastError;
    }
    Flush();
    if (close(m_fd) != 0 && m_lastError == 0) {
        m_lastError = errno;
    }
    m_fd = -1;
    return m_lastError;
}

} // namespace clipwerk::io
