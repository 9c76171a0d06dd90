#include "Commands.h"

#include "core/ErrorCatalogue.h"
#include "io/FileIo.h"
#include "ops/MediaInfo.h"

#include <cstdio>

namespace clipwerk::cli {

int RunInfo(const std::vector<std::wstring>& files)
{
    int status = 0;
    for (const auto& file : files) {
        const std::string name = io::WideToUtf8(io::ForDisplay(file));
        ops::CMediaInfo info;
        const int code = ops::ReadMediaInfo(file, info);
        if (code != 0) {
            const CErrorPopupText popup = BuildErrorPopup(code, io::ForDisplay(file));
            PrintErr(popup.caption + L"\n" + popup.message + L"\n");
            status = 1;
            continue;
        }
        std::printf("%s:\n  container: %s\n", name.c_str(), info.container.c_str());
        if (info.startSeconds >= 0) {
            std::printf("  start: %.3f s\n", info.startSeconds);
        }
        if (info.durationSeconds >= 0) {
            std::printf("  duration: %.3f s\n", info.durationSeconds);
        }
        for (size_t i = 0; i < info.streams.size(); ++i) {
            const ops::CStreamInfo& s = info.streams[i];
            std::printf("  stream %zu: %s\n", i, ops::DescribeStream(s).c_str());
            if (!s.edits.empty()) {
                std::printf("    %s\n", s.edits.c_str());
            }
        }
    }
    return status;
}

} // namespace clipwerk::cli
