#include "MediaInfo.h"

#include "mp4/DecMP4.h"

#include <cstdio>

namespace clipwerk::ops {

namespace {

std::string Seconds(int64_t value, uint32_t timescale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", timescale == 0 ? 0.0 : static_cast<double>(value) / timescale);
    return text;
}

// "edits: pause 0.100 s, media 0.023 s for 2.000 s"
std::string EditText(const mp4::CMp4Track& track, uint32_t movieTimescale)
{
    std::string text;
    for (const mp4::CMp4Edit& e : track.edits) {
        text += text.empty() ? "edits: " : ", ";
        if (e.mediaTime < 0) {
            text += "pause " + Seconds(e.duration, movieTimescale) + " s";
        } else {
            text += "media " + Seconds(e.mediaTime, track.timescale) + " s for " + Seconds(e.duration, movieTimescale) + " s";
            if (e.rate != 0x10000) {
                text += " at rate " + std::to_string(e.rate / 65536.0);
            }
        }
    }
    return text;
}

} // namespace

int ReadMp4Info(const std::wstring& path, CMediaInfo& info)
{
    mp4::CDecMP4 reader;
    if (const int code = reader.Open(path); code != 0) {
        return code;
    }
    const mp4::CMp4Movie& movie = reader.Movie();
    info.container = movie.quickTime ? "MOV" : movie.fragmented ? "MP4 (fragmented)" : "MP4";
    info.durationSeconds = movie.DurationSeconds();
    for (const mp4::CMp4Track& track : movie.tracks) {
        CStreamInfo s;
        s.codec = mp4::TypeText(track.codec);
        s.count = static_cast<int64_t>(track.samples.size());
        const double seconds = static_cast<double>(track.MediaEnd()) / track.timescale;
        switch (track.kind) {
        case mp4::TrackKind::Video: {
            s.kind = 'v';
            s.detail = std::to_string(track.width) + "x" + std::to_string(track.height);
            int64_t keys = 0;
            for (const mp4::CMp4Sample& sample : track.samples) {
                keys += sample.Key() ? 1 : 0;
            }
            s.keyCount = keys;
            s.rate = seconds > 0 ? static_cast<double>(track.samples.size()) / seconds : 0;
            break;
        }
        case mp4::TrackKind::Sound:
            s.kind = 'a';
            s.detail = std::to_string(track.sampleRate) + " Hz, " + std::to_string(track.channels) + " ch";
            s.countUnit = "sound frames";
            break;
        default:
            s.kind = 's';
            s.detail = mp4::KindName(track.kind);
            s.countUnit = "samples";
            break;
        }
        s.edits = EditText(track, movie.timescale);
        info.streams.push_back(s);
    }
    return 0;
}

} // namespace clipwerk::ops
