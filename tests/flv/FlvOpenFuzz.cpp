// Feeds arbitrary bytes to CFlvFile as a file on disk, then runs every operation that reads
// the opened tree: a cut, a join with itself, and all three outputs (to /dev/null).
#include "Tagloom.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/flv_open_fuzz_" + std::to_string(getpid()) + ".flv";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::wstring in(path.begin(), path.end());

    CFlvFile file;
    if (file.Open(in) == 0) {
        file.SaveAs(L"/dev/null");
        file.SaveAudio(L"/dev/null");
        file.SaveAVI(L"/dev/null");
        // Times from the first bytes, so the fuzzer steers the cut too.
        const unsigned start = size > 16 ? (data[13] << 8 | data[14]) * 4u : 0;
        const unsigned end = start + (size > 16 ? data[15] * 64u : 1000u);
        CFlvFile joined;
        if (joined.Open(in) == 0 && joined.Add(&file, size % 2 == 0) == 0) {
            joined.SaveAs(L"/dev/null");
        }
        if (file.Extract(start, end) == 0) {
            file.SaveAs(L"/dev/null");
            file.SaveAVI(L"/dev/null");
        }
    }
    file.GetErrorMessageFormatted();
    std::remove(path.c_str());
    return 0;
}
