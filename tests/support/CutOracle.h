#pragma once

// Which packets a cut from start to end keeps, worked out from an outside tool's list of the
// input's packets (ffprobe), independently of the code under test:
// - the video from the key frame at or before the start (the first key frame when none is),
//   the sound from the packet that holds that frame's time (or the start, when earlier);
// - of each stream, every packet from there on whose time is before the end (a range of no
//   length is the instant of its start);
// - a stream that ends before the start or begins at the end or later keeps nothing.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace testsupport {

struct CutPacket {
    char kind = '?'; // 'v' or 'a'
    long long ms = 0; // decoding time in milliseconds
    bool key = false;
};

inline std::vector<size_t> KeptByCut(const std::vector<CutPacket>& in, long long start, long long end)
{
    const long long stop = std::max(end, start + 1);
    auto run = [&](char kind, long long from, bool keyOnly, long long& first) {
        std::vector<size_t> idx;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i].kind == kind) {
                idx.push_back(i);
            }
        }
        std::vector<size_t> kept;
        if (idx.empty()) {
            return kept;
        }
        // The last packet lasts as long as the step before it.
        const long long lastStep = idx.size() > 1 ? in[idx.back()].ms - in[idx[idx.size() - 2]].ms : 1;
        if (in[idx.back()].ms + std::max(lastStep, 1LL) <= from || in[idx.front()].ms >= stop) {
            return kept;
        }
        size_t at = idx.size();
        size_t firstCandidate = idx.size();
        for (size_t j = 0; j < idx.size(); ++j) {
            if (keyOnly && !in[idx[j]].key) {
                continue;
            }
            if (firstCandidate == idx.size()) {
                firstCandidate = j;
            }
            if (in[idx[j]].ms > from) {
                break;
            }
            at = j;
        }
        if (at == idx.size()) {
            at = firstCandidate == idx.size() ? 0 : firstCandidate;
        }
        for (size_t j = at; j < idx.size() && in[idx[j]].ms < stop; ++j) {
            kept.push_back(idx[j]);
        }
        if (!kept.empty()) {
            first = in[kept.front()].ms;
        }
        return kept;
    };
    long long firstVideo = start;
    const std::vector<size_t> video = run('v', start, true, firstVideo);
    long long ignored = 0;
    const std::vector<size_t> audio = run('a', std::min(start, firstVideo), false, ignored);
    std::vector<size_t> kept = video;
    kept.insert(kept.end(), audio.begin(), audio.end());
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace testsupport
