#include "AviSave.h"

#include "AviErrors.h"
#include "OpsCommon.h"

#include <algorithm>

namespace clipwerk::ops {

int SaveStreamsThroughTemp(COpeHost& host, media::CAVIStream& table, int count, const std::wstring& output,
                           const std::wstring& extension)
{
    // A fresh, exclusively created name: a file left by an earlier run is never taken.
    const std::wstring temp = CreateTempBeside(output, extension);
    if (temp.empty()) {
        return media::kSaveFailed;
    }
    const auto progress = [&host](int percent) {
        host.SetProgress(std::min(percent, 99));
        return host.IsIdle() ? 1 : 0;
    };
    int code = table.SaveStreams(temp, progress, count);
    if (code == 0 || code == media::kSaveStopped) {
        if (!MoveTempOnto(temp, output) && code == 0) {
            code = media::kSaveFailed;
        }
    } else {
        RemoveFile(temp);
    }
    return code;
}

} // namespace clipwerk::ops
