// Feeds arbitrary bytes to `info`'s readers: whatever the file holds, the answer is a code
// or a description, never a crash, a hang or a huge allocation.
#include "ops/MediaInfo.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/clipwerk-info-fuzz-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    clipwerk::ops::CMediaInfo info;
    clipwerk::ops::ReadMediaInfo(std::wstring(path.begin(), path.end()), info);
    return 0;
}
