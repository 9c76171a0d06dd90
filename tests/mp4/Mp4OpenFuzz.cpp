// Feeds arbitrary bytes to the MP4/MOV reader as a file on disk, then lays out every
// operation's output from what it read (a separation each way, a join with itself, a cut
// steered by the bytes) and measures it, which walks every table the writer would write.
#include "mp4/DecMP4.h"
#include "mp4/EncMP4.h"
#include "mp4/Mp4Layouts.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace clipwerk::mp4;
    static const std::string path = "/tmp/mp4_open_fuzz_" + std::to_string(getpid()) + ".mp4";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) {
        return 0;
    }
    CDecMP4 reader;
    if (reader.Open(std::wstring(path.begin(), path.end())) == 0) {
        const CMp4Movie& movie = reader.Movie();
        COutMovie out;
        for (bool video : {true, false}) {
            if (BuildSeparation(movie, video, out) == 0) {
                PredictedSize(out);
            }
        }
        size_t failed = 0;
        std::string why;
        if (BuildLink({&movie, &movie}, out, failed, why) == 0) {
            PredictedSize(out);
        }
        const int64_t from = size > 4 ? data[size - 1] * 20 : 0;
        const int64_t to = size > 4 ? from + data[size - 2] * 20 : -1;
        CCutLayout cut;
        if (BuildExtract(movie, from, to, size % 2 == 0, out, cut) == 0) {
            PredictedSize(out);
        }
    }
    std::remove(path.c_str());
    return 0;
}
