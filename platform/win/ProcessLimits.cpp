#include "ProcessLimits.h"

#include <sys/resource.h>

namespace clipwerk::win {

unsigned long long RaiseOpenFileLimit()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return static_cast<unsigned long long>(limit.rlim_cur);
}

} // namespace clipwerk::win
