#include "AviSave.h"

#include "avi/AviErrors.h"
#include "OpsCommon.h"

#include <algorithm>

namespace clipwerk::ops {

int SaveStreamsThroughTemp(COpeHost& host, media::CAVIStream& table, int count, const std::wstring& output,
                           const std::wstring& extension)
{
    const auto progress = [&host](int percent) {
        host.SetProgress(std::min(percent, 99));
        return host.IsIdle() ? 1 : 0;
    };
    // The kind follows extension, not the output's name: a union saved as "x.wav" is AVI data.
    return table.SaveStreams(output, progress, count, extension);
}

} // namespace clipwerk::ops
