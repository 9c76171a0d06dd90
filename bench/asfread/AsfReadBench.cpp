// The reader alone: a synthetic ASF file of the given size is written, then read through
// WMCreateReader with the program's clock, every sample delivered compressed.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/asf/AsfBuilder.h"
#include "io/Endian.h"
#include "tests/asf/ReaderHarness.h"

using namespace asftest;

namespace {

// Video frames of 6000 bytes (every 15th a key frame) and audio objects of 500 bytes, split
// over 3200-byte packets as a real encoder stores them.
void WriteFile(const std::string& path, uint64_t megabytes, bool variable)
{
    CAsfLayout layout;
    layout.packetSize = variable ? 0 : 3200;
    layout.streams = {{1, false}, {2, true}};
    std::vector<uint8_t> file = BuildAsf(layout);   // header and an empty data object
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const uint64_t target = megabytes * 1000000;
    uint64_t written = 0;
    uint64_t packets = 0;
    std::vector<uint8_t> frame(6000);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 13);
    }
    uint32_t number = 0;
    while (written < target) {
        const uint32_t time = number * 66;
        const bool key = number % 15 == 0;
        for (size_t from = 0; from < frame.size(); from += 3000) {
            CPacket p = OnePayload(Part(1, static_cast<uint8_t>(number), time, frame, from, 3000, key));
            if (from == 0) {
                p.payloads.insert(p.payloads.begin(), Whole(2, static_cast<uint8_t>(number), time,
                                                            std::vector<uint8_t>(frame.begin(), frame.begin() + 150)));
            }
            const std::vector<uint8_t> bytes = BuildPacket(p, layout.packetSize);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            written += bytes.size();
            ++packets;
        }
        ++number;
    }
    // Data object size and packet count, then play duration in the file properties.
    const size_t dataPos = clipwerk::io::GetLE64(file.data() + 16);
    uint8_t field[8];
    clipwerk::io::PutLE64(field, 50 + written);
    out.seekp(static_cast<std::streamoff>(dataPos + 16));
    out.write(reinterpret_cast<const char*>(field), 8);
    clipwerk::io::PutLE64(field, packets);
    out.seekp(static_cast<std::streamoff>(dataPos + 40));
    out.write(reinterpret_cast<const char*>(field), 8);
    clipwerk::io::PutLE64(field, uint64_t{number} * 66 * 10000 + 10000000);
    out.seekp(static_cast<std::streamoff>(30 + 24 + 16 + 8 + 8 + 8));
    out.write(reinterpret_cast<const char*>(field), 8);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MEGABYTES [variable]]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const bool variable = argc > 3 && std::string(argv[3]) == "variable";
    WriteFile(path, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 400, variable);
    CTestCallback callback;
    callback.hashSamples = false;
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = ReadWholeFile(std::wstring(path.begin(), path.end()), callback);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const double mb = static_cast<double>(in.tellg()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("reader (%s packets): %.0f MB in %.3f s = %.0f MB/s, %zu samples, peak memory %ld MB%s\n",
                variable ? "variable" : "fixed", mb, seconds, mb / seconds, callback.samples.size(), usage.ru_maxrss / 1024, hr == S_OK ? "" : " (FAILED)");
    return hr == S_OK ? 0 : 1;
}
