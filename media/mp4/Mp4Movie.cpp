#include "Mp4Movie.h"

#include <algorithm>

namespace clipwerk::mp4 {

int64_t Rescale(int64_t a, int64_t b, int64_t c)
{
    if (c == 0) {
        return 0;
    }
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 q = product / c;
    if ((product % c != 0) && ((product < 0) != (c < 0))) {
        --q;
    }
    constexpr __int128 kLimit = static_cast<__int128>(1) << 62;
    return static_cast<int64_t>(q > kLimit ? kLimit : q < -kLimit ? -kLimit : q);
}

int64_t CMp4Track::ShownMediaStart() const
{
    for (const CMp4Edit& edit : edits) {
        if (edit.mediaTime >= 0) {
            return edit.mediaTime;
        }
    }
    return 0;
}

int64_t CMp4Track::LeadInMovieUnits() const
{
    int64_t lead = 0;
    for (const CMp4Edit& edit : edits) {
        if (edit.mediaTime >= 0) {
            break;
        }
        lead += edit.duration;
    }
    return lead;
}

int64_t ShownDuration(const CMp4Track& track, uint32_t movieTimescale)
{
    if (!track.edits.empty()) {
        int64_t total = 0;
        for (const CMp4Edit& edit : track.edits) {
            total += edit.duration;
        }
        // A zero-length edit means "the whole media" in files of some writers (fragmented ones).
        if (total > 0) {
            return total;
        }
    }
    const int64_t media = std::max<int64_t>(0, track.MediaEnd() - track.ShownMediaStart());
    return Rescale(media, movieTimescale, std::max<uint32_t>(1, track.timescale)) +
           (track.edits.empty() ? 0 : track.LeadInMovieUnits());
}

double CMp4Movie::DurationSeconds() const
{
    int64_t longest = 0;
    for (const CMp4Track& track : tracks) {
        longest = std::max(longest, ShownDuration(track, timescale));
    }
    return timescale == 0 ? 0.0 : static_cast<double>(longest) / timescale;
}

std::string TypeText(uint32_t type)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    }
    return text;
}

const char* KindName(TrackKind kind)
{
    switch (kind) {
    case TrackKind::Video:
        return "video";
    case TrackKind::Sound:
        return "audio";
    case TrackKind::Timecode:
        return "timecode";
    case TrackKind::Data:
        return "data";
    case TrackKind::Text:
        return "subtitle";
    default:
        return "other";
    }
}

} // namespace clipwerk::mp4
