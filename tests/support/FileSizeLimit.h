#pragma once

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

namespace testsupport {

// While alive, every write of this process past limit bytes of a file fails with EFBIG, as
// a full disk would stop it: the kernel's own limit, so it needs no privilege and reaches
// every writer. SIGXFSZ is ignored meanwhile so that the write fails instead of the process.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(uint64_t limit)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit now = m_old;
        now.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace testsupport
