// Feeds arbitrary bytes to CFlvFile as a file on disk, then runs every operation that reads
// the opened tree: a cut, a join with itself, and all three outputs. The outputs go to real
// files in a folder of this process: an output is written beside its name and moved into
// place, which a device such as /dev/null refuses, so the writers would never run.
#include "Tagloom.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/flv_open_fuzz_" + std::to_string(getpid()) + ".flv";
    static const std::string outDir = [] {
        char folder[] = "/tmp/flv_open_fuzz_out_XXXXXX";
        return std::string(mkdtemp(folder) ? folder : "/tmp");
    }();
    const std::string outFlv = outDir + "/out.flv";
    const std::string outSound = outDir + "/out.sound";
    const std::string outAvi = outDir + "/out.avi";
    const std::wstring flvOut(outFlv.begin(), outFlv.end());
    const std::wstring soundOut(outSound.begin(), outSound.end());
    const std::wstring aviOut(outAvi.begin(), outAvi.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::wstring in(path.begin(), path.end());

    CFlvFile file;
    if (file.Open(in) == 0) {
        file.SaveAs(flvOut);
        file.SaveAudio(soundOut);
        file.SaveAVI(aviOut);
        // Times from the first bytes, so the fuzzer steers the cut too.
        const unsigned start = size > 16 ? (data[13] << 8 | data[14]) * 4u : 0;
        const unsigned end = start + (size > 16 ? data[15] * 64u : 1000u);
        CFlvFile joined;
        if (joined.Open(in) == 0 && joined.Add(&file, size % 2 == 0) == 0) {
            joined.SaveAs(flvOut);
        }
        if (file.Extract(start, end) == 0) {
            file.SaveAs(flvOut);
            file.SaveAudio(soundOut);
            file.SaveAVI(aviOut);
        }
    }
    file.GetErrorMessageFormatted();
    std::remove(path.c_str());
    for (const std::string* out : {&outFlv, &outSound, &outAvi}) {
        std::remove(out->c_str());
    }
    return 0;
}
