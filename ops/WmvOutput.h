#pragma once

#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"

namespace clipwerk::ops {

// The end of every Windows Media run. A run that went well or was stopped completes its
// output; a failed one drops it, so the output name keeps what it had. A completion that
// fails (a full disk at the last packets, the index or the header patch-up) fails the run.
inline int CompleteOrDrop(wmv::CEncCompWMV& writer, int code)
{
    if (code != 0) {
        writer.Discard();
        return code;
    }
    return writer.Finish() ? 0 : wmv::kErrWmvProcess;
}

} // namespace clipwerk::ops
