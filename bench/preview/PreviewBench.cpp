// The preview's speed on one file: the time from opening it to every key-frame mark, and the
// time to each of a number of pictures at random positions (the key frame a cut from there
// starts with, or the exact frame), with the peak memory of the whole process.
// Usage: preview_bench FILE key|exact [COUNT]
#include "preview/FrameDecoder.h"
#include "preview/PacketSource.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace clipwerk::preview;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: preview_bench FILE key|exact [COUNT]\n");
        return 2;
    }
    const std::string path = argv[1];
    const bool exact = std::string(argv[2]) == "exact";
    const int count = argc > 3 ? std::atoi(argv[3]) : 40;

    const auto opening = Clock::now();
    std::unique_ptr<CPacketSource> source;
    if (OpenPackets(std::wstring(path.begin(), path.end()), source) != 0) {
        std::fprintf(stderr, "preview_bench: %s does not open\n", path.c_str());
        return 1;
    }
    const auto& packets = source->Packets();
    size_t keys = 0;
    for (const CPacketInfo& p : packets) {
        keys += p.key ? 1 : 0;
    }
    const double openMs = MsSince(opening);

    CFrameDecoder decoder;
    if (decoder.Open(source->Track()) != 0) {
        std::fprintf(stderr, "preview_bench: no decoder for %s\n", path.c_str());
        return 1;
    }
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<int64_t> at(0, std::max<int64_t>(source->DurationMs() - 1, 0));
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        CFramePick pick = PickFrame(packets, at(random));
        if (!exact) {
            pick.frame = pick.key;
        }
        CPicture picture;
        const auto start = Clock::now();
        if (decoder.Decode(*source, pick, picture) != 0) {
            std::fprintf(stderr, "preview_bench: frame %zu does not decode\n", pick.frame);
            return 1;
        }
        times.push_back(MsSince(start));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu frames, %zu key frames: marks after %.0f ms; %d %s pictures: median %.1f ms, p95 %.1f ms; "
                "peak %.0f MB\n",
                packets.size(), keys, openMs, count, exact ? "exact" : "key-frame", Percentile(times, 0.5),
                Percentile(times, 0.95), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
