#include "AviSave.h"

#include "AviErrors.h"
#include "OpsCommon.h"

#include <algorithm>

namespace clipwerk::ops {

int SaveStreamsThroughTemp(COpeHost& host, media::CAVIStream& table, int count, const std::wstring& output,
                           const std::wstring& extension)
{
    (void)extension;   // the output names already end in it
    const auto progress = [&host](int percent) {
        host.SetProgress(std::min(percent, 99));
        return host.IsIdle() ? 1 : 0;
    };
    return table.SaveStreams(output, progress, count);
}

} // namespace clipwerk::ops
