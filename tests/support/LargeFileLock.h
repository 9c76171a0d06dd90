#pragma once

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

// Held by a test that writes gigabytes: such tests, in whichever test program, run one at a
// time, so that their outputs never need the disk space of more than one at once.
class CLargeFileLock {
public:
    explicit CLargeFileLock(const std::filesystem::path& folder)
        : m_fd(::open((folder / "large-files.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_EX);
        }
    }
    ~CLargeFileLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    CLargeFileLock(const CLargeFileLock&) = delete;
    CLargeFileLock& operator=(const CLargeFileLock&) = delete;

private:
    int m_fd;
};

} // namespace testsupport
