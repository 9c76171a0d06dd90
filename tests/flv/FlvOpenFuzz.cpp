// Feeds arbitrary bytes to CFlvFile as a file on disk, then runs every operation that reads
// the opened tree: a cut, a join, and all three outputs. Where the bytes hold a second "FLV"
// signature, the part from there on is a second file, joined to the first, so files whose
// codecs, configuration records and offsets differ meet in one join; otherwise the file is
// joined with itself. The outputs go to real
// files in a folder of this process: an output is written beside its name and moved into
// place, which a device such as /dev/null refuses, so the writers would never run.
#include "tests/support/FuzzOutputFolder.h"
#include "flv/include/Tagloom.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/flv_open_fuzz_" + std::to_string(getpid()) + ".flv";
    static const testsupport::CFuzzOutputFolder outDir("flv_open_fuzz_out");
    const std::string outFlv = outDir.path + "/out.flv";
    const std::string outSound = outDir.path + "/out.sound";
    const std::string outAvi = outDir.path + "/out.avi";
    const std::wstring flvOut(outFlv.begin(), outFlv.end());
    const std::wstring soundOut(outSound.begin(), outSound.end());
    const std::wstring aviOut(outAvi.begin(), outAvi.end());
    static const std::string path2 = "/tmp/flv_open_fuzz_" + std::to_string(getpid()) + "_2.flv";
    const void* found = size > 12 ? memmem(data + 9, size - 9, "FLV", 3) : nullptr;
    const size_t firstSize = found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data) : size;
    if (!WriteFile(path, data, firstSize) || (found && !WriteFile(path2, data + firstSize, size - firstSize))) {
        return 0;
    }
    const std::wstring in(path.begin(), path.end());
    const std::wstring in2 = found ? std::wstring(path2.begin(), path2.end()) : in;

    CFlvFile file;
    if (file.Open(in) == 0) {
        file.SaveAs(flvOut);
        file.SaveAudio(soundOut);
        file.SaveAVI(aviOut);
        // Times from the first bytes, so the fuzzer steers the cut too.
        const unsigned start = size > 16 ? (data[13] << 8 | data[14]) * 4u : 0;
        const unsigned end = start + (size > 16 ? data[15] * 64u : 1000u);
        CFlvFile joined;
        CFlvFile other;
        if (joined.Open(in) == 0 && other.Open(in2) == 0 && joined.Add(&other, size % 2 == 0) == 0) {
            joined.SaveAs(flvOut);
            joined.SaveAudio(soundOut);
            joined.SaveAVI(aviOut);
        }
        if (file.Extract(start, end) == 0) {
            file.SaveAs(flvOut);
            file.SaveAudio(soundOut);
            file.SaveAVI(aviOut);
        }
    }
    file.GetErrorMessageFormatted();
    std::remove(path.c_str());
    std::remove(path2.c_str());
    for (const std::string* out : {&outFlv, &outSound, &outAvi}) {
        std::remove(out->c_str());
    }
    return 0;
}
