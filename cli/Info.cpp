#include "Commands.h"

#include "core/ErrorCatalogue.h"
#include "io/FileIo.h"
#include "ops/MediaInfo.h"

#include <cstdio>

namespace clipwerk::cli {

namespace {
std::string Count(int64_t n)
{
    return n < 0 ? std::string("unknown") : std::to_string(n);
}
} // namespace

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
            const char* kind = s.kind == 'v' ? "video" : s.kind == 'a' ? "audio" : "data";
            std::printf("  stream %zu: %s %s", i, kind, s.codec.c_str());
            if (!s.detail.empty()) {
                std::printf(", %s", s.detail.c_str());
            }
            if (s.rate > 0) {
                std::printf(", %.3f %s", s.rate, s.kind == 'v' ? "fps" : "per s");
            }
            if (s.kind == 'v') {
                std::printf(", %s frames, %s key frames", Count(s.count).c_str(), Count(s.keyCount).c_str());
            } else if (s.count >= 0) {
                std::printf(", %s %s", Count(s.count).c_str(), s.countUnit.c_str());
            }
            std::printf("\n");
            if (!s.edits.empty()) {
                std::printf("    %s\n", s.edits.c_str());
            }
        }
    }
    return status;
}

} // namespace clipwerk::cli
