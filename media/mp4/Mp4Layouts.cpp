#include "Mp4Layouts.h"

#include "Mp4Bytes.h"
#include "Mp4Errors.h"

#include <algorithm>
#include <limits>

namespace clipwerk::mp4 {

namespace {

constexpr int64_t kMicro = 1000000;
constexpr int kJoinMismatchCode = 1302;

std::vector<const CMp4Track*> TracksWithSamples(const CMp4Movie& movie)
{
    std::vector<const CMp4Track*> tracks;
    for (const CMp4Track& track : movie.tracks) {
        if (!track.samples.empty()) {
            tracks.push_back(&track);
        }
    }
    return tracks;
}

std::vector<CMp4Edit> RescaledEdits(const std::vector<CMp4Edit>& edits, uint32_t from, uint32_t to)
{
    std::vector<CMp4Edit> out = edits;
    for (CMp4Edit& e : out) {
        e.duration = Rescale(e.duration, to, from);
    }
    return out;
}

// The parameter sets of an H.264 or HEVC description (avcC, hvcC), sorted: two files decode
// alike when these are equal, whatever order the writer listed them in.
std::vector<std::vector<uint8_t>> ParameterSets(const CMp4Track& track)
{
    std::vector<std::vector<uint8_t>> sets;
    const std::vector<uint8_t>& d = track.stsd;
    // stsd header (16), then the visual sample entry's 86 bytes, then its boxes.
    if (d.size() < 16 + 86) {
        return sets;
    }
    const size_t entryEnd = std::min<size_t>(d.size(), 16 + size_t{GetBE32(d.data() + 16)});
    size_t pos = 16 + 86;
    while (pos + 8 <= entryEnd) {
        const uint32_t size = GetBE32(d.data() + pos);
        const uint32_t type = GetBE32(d.data() + pos + 4);
        if (size < 8 || size > entryEnd - pos) {
            break;
        }
        const uint8_t* p = d.data() + pos + 8;
        const size_t n = size - 8;
        auto take = [&](size_t at, size_t len) {
            if (at + len <= n) {
                sets.emplace_back(p + at, p + at + len);
            }
        };
        if (type == BoxType("avcC") && n >= 6) {
            size_t at = 5;
            for (int list = 0; list < 2 && at < n; ++list) {
                const size_t count = list == 0 ? (p[at] & 0x1F) : p[at];
                ++at;
                for (size_t k = 0; k < count && at + 2 <= n; ++k) {
                    const size_t len = GetBE16(p + at);
                    take(at + 2, len);
                    at += 2 + len;
                }
            }
        } else if (type == BoxType("hvcC") && n >= 23) {
            size_t at = 23;
            const size_t arrays = p[22];
            for (size_t a = 0; a < arrays && at + 3 <= n; ++a) {
                const size_t count = GetBE16(p + at + 1);
                at += 3;
                for (size_t k = 0; k < count && at + 2 <= n; ++k) {
                    const size_t len = GetBE16(p + at);
                    take(at + 2, len);
                    at += 2 + len;
                }
            }
        }
        pos += size;
    }
    // Byte by byte: GCC 12 misreads the memcmp that the vectors' own ordering compiles to.
    std::sort(sets.begin(), sets.end(), [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                return a[i] < b[i];
            }
        }
        return a.size() < b.size();
    });
    return sets;
}

// Empty when the part's track can follow the first part's; otherwise what differs.
std::string Difference(const CMp4Track& a, const CMp4Track& b)
{
    if (a.kind != b.kind) {
        return std::string("a ") + KindName(b.kind) + " track where the first file has " + KindName(a.kind);
    }
    if (a.codec != b.codec) {
        return "codec " + TypeText(b.codec) + " differs from " + TypeText(a.codec);
    }
    if (a.kind == TrackKind::Video) {
        if (a.width != b.width || a.height != b.height) {
            return "picture size " + std::to_string(b.width) + "x" + std::to_string(b.height) + " differs from " +
                   std::to_string(a.width) + "x" + std::to_string(a.height);
        }
        if (ParameterSets(a) != ParameterSets(b)) {
            return "decoding parameters (SPS/PPS) differ";
        }
    }
    if (a.kind == TrackKind::Sound) {
        if (a.sampleRate != b.sampleRate) {
            return "sound rate " + std::to_string(b.sampleRate) + " Hz differs from " + std::to_string(a.sampleRate) + " Hz";
        }
        if (a.channels != b.channels) {
            return std::to_string(b.channels) + " sound channels differ from " + std::to_string(a.channels);
        }
    }
    return {};
}

// Edits that follow one another in the media become one.
void AppendEdit(std::vector<CMp4Edit>& edits, const CMp4Edit& e, uint32_t mediaTimescale, uint32_t movieTimescale)
{
    if (e.duration <= 0) {
        return;
    }
    if (!edits.empty()) {
        CMp4Edit& last = edits.back();
        if (last.mediaTime < 0 && e.mediaTime < 0) {
            last.duration += e.duration;
            return;
        }
        if (last.mediaTime >= 0 && e.mediaTime >= 0 && last.rate == e.rate) {
            const int64_t end = last.mediaTime + Rescale(last.duration, mediaTimescale, movieTimescale);
            const int64_t tolerance = std::max<int64_t>(1, (mediaTimescale + movieTimescale - 1) / movieTimescale);
            if (std::llabs(end - e.mediaTime) <= tolerance) {
                last.duration += e.duration;
                return;
            }
        }
    }
    edits.push_back(e);
}

// Keeps a track in step with the parts' timeline at a seam: a track that ran short by more
// than one of its samples gets a pause, one that ran long is cut back; a difference within a
// sample (sound frames never end exactly where a picture does) is left alone, so media that
// continues from part to part (one recording in chapters) plays on without a break.
void Realign(std::vector<CMp4Edit>& edits, int64_t& shownEnd, int64_t partStart, int64_t tolerance)
{
    if (shownEnd + tolerance < partStart) {
        edits.push_back({partStart - shownEnd, -1, 0x10000});
        shownEnd = partStart;
        return;
    }
    while (shownEnd > partStart + tolerance && !edits.empty()) {
        const int64_t over = shownEnd - partStart;
        if (edits.back().duration > over) {
            edits.back().duration -= over;
            shownEnd = partStart;
        } else {
            shownEnd -= edits.back().duration;
            edits.pop_back();
        }
    }
}

// Microseconds on the movie's timeline at which sample i is shown.
int64_t ShownAtUs(const CMp4Track& track, size_t i, uint32_t movieTimescale)
{
    const int64_t lead = track.edits.empty() ? 0 : Rescale(track.LeadInMovieUnits(), kMicro, movieTimescale);
    const int64_t start = track.edits.empty() ? 0 : track.ShownMediaStart();
    return lead + Rescale(track.samples[i].Pts() - start, kMicro, track.timescale);
}

// The media time shown at a time of the movie's timeline (before the lead: the first shown).
int64_t MediaAtUs(const CMp4Track& track, int64_t us, uint32_t movieTimescale)
{
    const int64_t lead = track.edits.empty() ? 0 : Rescale(track.LeadInMovieUnits(), kMicro, movieTimescale);
    const int64_t start = track.edits.empty() ? 0 : track.ShownMediaStart();
    return start + Rescale(std::max<int64_t>(0, us - lead), track.timescale, kMicro);
}

} // namespace

COutTrack CopyTrack(const CMp4Track& in, uint32_t file, uint32_t fromMovieTimescale, uint32_t toMovieTimescale)
{
    COutTrack out;
    out.header = &in;
    out.trackId = in.trackId;
    out.samples = in.samples;
    out.sources = {{0, file}};
    out.lastDuration = in.lastDuration;
    out.edits = RescaledEdits(in.edits, fromMovieTimescale, toMovieTimescale);
    return out;
}

std::vector<uint8_t> SoundFileType()
{
    CBoxBuilder b;
    b.Begin(BoxType("ftyp"));
    b.Put32(BoxType("M4A "));
    b.Put32(0x200);
    for (const char* brand : {"M4A ", "isom", "iso2", "mp41"}) {
        b.Put32(GetBE32(reinterpret_cast<const uint8_t*>(brand)));
    }
    b.End();
    return std::move(b.Bytes());
}

int BuildSeparation(const CMp4Movie& in, bool video, COutMovie& out)
{
    out = COutMovie{};
    out.timescale = in.timescale;
    out.udta = in.udta;
    out.meta = in.meta;
    bool found = false;
    for (const CMp4Track* track : TracksWithSamples(in)) {
        const bool sound = track->kind == TrackKind::Sound;
        found = found || (video ? track->kind == TrackKind::Video : sound);
        if (sound != video) {
            out.tracks.push_back(CopyTrack(*track, 0, in.timescale, in.timescale));
        }
    }
    if (!found) {
        return video ? kMp4NoVideo : kMp4NoSound;
    }
    out.ftyp = video || in.quickTime ? in.ftyp : SoundFileType();
    return 0;
}

int BuildUnion(const CMp4Movie& video, const CMp4Movie& sound, COutMovie& out)
{
    out = COutMovie{};
    out.ftyp = video.ftyp;
    out.timescale = video.timescale;
    out.udta = video.udta;
    out.meta = video.meta;
    uint32_t maxId = 0;
    bool hasVideo = false;
    for (const CMp4Track* track : TracksWithSamples(video)) {
        if (track->kind != TrackKind::Sound) {
            hasVideo = hasVideo || track->kind == TrackKind::Video;
            out.tracks.push_back(CopyTrack(*track, 0, video.timescale, video.timescale));
            maxId = std::max(maxId, track->trackId);
        }
    }
    if (!hasVideo) {
        return kMp4NoVideo;
    }
    bool hasSound = false;
    for (const CMp4Track* track : TracksWithSamples(sound)) {
        if (track->kind == TrackKind::Sound) {
            hasSound = true;
            out.tracks.push_back(CopyTrack(*track, 1, sound.timescale, video.timescale));
            out.tracks.back().trackId = ++maxId;
        }
    }
    return hasSound ? 0 : kMp4NoSound;
}

int BuildLink(const std::vector<const CMp4Movie*>& parts, COutMovie& out, size_t& failedPart, std::string& why)
{
    out = COutMovie{};
    const CMp4Movie& first = *parts.at(0);
    out.ftyp = first.ftyp;
    out.timescale = first.timescale;
    out.udta = first.udta;
    out.meta = first.meta;
    const std::vector<const CMp4Track*> layout = TracksWithSamples(first);
    for (size_t k = 1; k < parts.size(); ++k) {
        const std::vector<const CMp4Track*> tracks = TracksWithSamples(*parts[k]);
        if (tracks.size() != layout.size()) {
            failedPart = k;
            why = std::to_string(tracks.size()) + " tracks where the first file has " + std::to_string(layout.size());
            return kJoinMismatchCode;
        }
        for (size_t i = 0; i < tracks.size(); ++i) {
            why = Difference(*layout[i], *tracks[i]);
            if (!why.empty()) {
                failedPart = k;
                why = "track " + std::to_string(i + 1) + ": " + why;
                return kJoinMismatchCode;
            }
        }
    }
    for (size_t i = 0; i < layout.size(); ++i) {
        COutTrack t;
        t.header = layout[i];
        t.trackId = layout[i]->trackId;
        size_t total = 0;
        for (const CMp4Movie* part : parts) {
            total += TracksWithSamples(*part)[i]->samples.size();
        }
        t.samples.reserve(total);
        out.tracks.push_back(std::move(t));
    }
    const uint32_t T = out.timescale;
    // The parts follow one another as long as their first video (else sound) track shows.
    size_t ref = 0;
    for (TrackKind kind : {TrackKind::Sound, TrackKind::Video}) {
        for (size_t i = layout.size(); i-- > 0;) {
            if (layout[i]->kind == kind) {
                ref = i;
            }
        }
    }
    std::vector<int64_t> mediaOffset(layout.size(), 0);
    std::vector<int64_t> shownEnd(layout.size(), 0);
    int64_t partStart = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const CMp4Movie& part = *parts[k];
        const std::vector<const CMp4Track*> tracks = TracksWithSamples(part);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const CMp4Track& in = *tracks[i];
            COutTrack& o = out.tracks[i];
            const int64_t shift = mediaOffset[i];
            // A part whose track counts time in other units is brought to the first part's:
            // each time converted on its own, so rounding never adds up along the track.
            const uint32_t to = o.header->timescale;
            const uint32_t from = in.timescale;
            auto media = [&](int64_t t) { return to == from ? t : Rescale(t, to, from); };
            o.sources.emplace_back(o.samples.size(), static_cast<uint32_t>(k));
            for (CMp4Sample s : in.samples) {
                if (to != from) {
                    s.cts = static_cast<int32_t>(media(s.Pts()) - media(s.dts));
                    s.dts = media(s.dts);
                }
                s.dts += shift;
                o.samples.push_back(s);
            }
            o.lastDuration = static_cast<uint32_t>(media(in.MediaEnd()) - media(in.samples.back().dts));

            std::vector<CMp4Edit> edits = RescaledEdits(in.edits, part.timescale, T);
            int64_t total = 0;
            for (const CMp4Edit& e : edits) {
                total += e.duration;
            }
            if (total <= 0) {
                total = Rescale(in.MediaEnd() - in.ShownMediaStart(), T, from);
                edits = {{total, in.ShownMediaStart(), 0x10000}};
            }
            const int64_t sampleLength = std::max<int64_t>(in.SampleDuration(0), in.lastDuration);
            Realign(o.edits, shownEnd[i], partStart, std::max<int64_t>(1, Rescale(sampleLength, T, from)));
            for (CMp4Edit e : edits) {
                if (e.mediaTime >= 0) {
                    e.mediaTime = media(e.mediaTime) + shift;
                }
                AppendEdit(o.edits, e, to, T);
            }
            shownEnd[i] += total;
            mediaOffset[i] += media(in.MediaEnd());
        }
        partStart += Rescale(ShownDuration(*tracks[ref], part.timescale), T, part.timescale);
    }
    // One edit showing the whole media from its start says nothing: leave it out.
    for (COutTrack& o : out.tracks) {
        if (o.edits.size() == 1 && o.edits[0].mediaTime == 0 &&
            std::llabs(o.edits[0].duration - Rescale(o.MediaEnd(), T, o.header->timescale)) <= 1) {
            o.edits.clear();
        }
    }
    return 0;
}

int BuildExtract(const CMp4Movie& in, int64_t fromMs, int64_t toMs, bool keyStart, COutMovie& out, CCutLayout& cut)
{
    out = COutMovie{};
    cut = CCutLayout{};
    out.ftyp = in.ftyp;
    out.timescale = in.timescale;
    out.udta = in.udta;
    out.meta = in.meta;
    const uint32_t M = in.timescale;
    const std::vector<const CMp4Track*> tracks = TracksWithSamples(in);
    const CMp4Track* ref = nullptr;
    for (TrackKind kind : {TrackKind::Video, TrackKind::Sound}) {
        for (const CMp4Track* t : tracks) {
            if (ref == nullptr && t->kind == kind) {
                ref = t;
            }
        }
    }
    if (ref == nullptr) {
        if (tracks.empty()) {
            return kMp4NoTracks;
        }
        ref = tracks[0];
    }
    cut.byVideo = ref->kind == TrackKind::Video;
    const int64_t fromUs = std::max<int64_t>(0, fromMs) * 1000;
    int64_t longest = 0;   // the input's shown length, in the movie's timescale
    for (const CMp4Track* track : tracks) {
        longest = std::max(longest, ShownDuration(*track, M));
    }
    // The end as shown in whole milliseconds stands for the real end, which lies a fraction
    // of a millisecond on: a cut to it is a cut to the end.
    const bool toEnd = toMs < 0 || toMs >= Rescale(longest, 1000, M);
    const int64_t toUs = toEnd ? std::numeric_limits<int64_t>::max() : toMs * 1000;
    const int64_t durationUs = Rescale(longest, kMicro, M);
    if (fromUs >= durationUs || toUs <= fromUs) {
        return kLayoutEmpty;
    }

    // The start: the key frame (or, without video, the sound frame) at or before fromMs.
    auto startIndex = [&](const CMp4Track& track, int64_t atUs) -> size_t {
        bool allKey = true;
        for (const CMp4Sample& s : track.samples) {
            allKey = allKey && s.Key();
        }
        size_t best = SIZE_MAX;
        int64_t bestUs = 0;
        size_t firstKey = SIZE_MAX;
        for (size_t i = 0; i < track.samples.size(); ++i) {
            if (!allKey && !track.samples[i].Key()) {
                continue;
            }
            firstKey = std::min(firstKey, i);
            const int64_t us = ShownAtUs(track, i, M);
            if (us <= atUs && (best == SIZE_MAX || us >= bestUs)) {
                best = i;
                bestUs = us;
            }
        }
        // Sound frames shorter than the millisecond the times come in (PCM, one sample per
        // frame): the frame holding the asked millisecond begins a fraction before it, where
        // no whole millisecond can end the cut before; the one after begins within it, so
        // a cut ending at that millisecond and one starting there share no sample.
        if (allKey && best != SIZE_MAX && bestUs < atUs && best + 1 < track.samples.size() &&
            Rescale(track.SampleDuration(best), kMicro, track.timescale) < 1000) {
            ++best;
        }
        return best != SIZE_MAX ? best : (firstKey != SIZE_MAX ? firstKey : 0);
    };
    // Samples that start before a track is shown, wholly or partly hidden by its edit list
    // (AAC and MP3 priming, a decoder's lead-in): no cut before holds them, so a cut that
    // keeps the track from where it is first shown keeps them too.
    auto withHiddenLead = [&](const CMp4Track& track, size_t first) -> size_t {
        if (track.edits.empty() || first == 0 || first >= track.samples.size()) {
            return first;
        }
        const int64_t leadUs = Rescale(track.LeadInMovieUnits(), kMicro, M);
        for (size_t i = 0; i < first; ++i) {
            if (ShownAtUs(track, i, M) >= leadUs) {
                return first;
            }
        }
        return 0;
    };
    const size_t refStart = startIndex(*ref, fromUs);
    // Without a key frame at or before fromMs (the picture starts after a pause), the cut
    // starts at fromMs: the other tracks keep what they show before the first picture.
    const int64_t startUs = std::min(ShownAtUs(*ref, refStart, M), fromUs);
    cut.startMs = std::max<int64_t>(0, startUs) / 1000;   // the timeline starts at 0
    cut.atAskedTime = cut.startMs == fromUs / 1000;
    const int64_t showUs = keyStart ? startUs : std::max(startUs, fromUs);

    // The end: every sample shown before toMs. A frame of the reference track that starts
    // within that millisecond (29.97 frames a second: 1001 ms is the frame at 1001.0,
    // 33 ms the one at 33.4) is the one the end stands for: the other tracks end where it
    // starts, as a cut starting at it starts them there.
    int64_t untilUs = toUs;
    if (!toEnd) {
        int64_t next = std::numeric_limits<int64_t>::max();
        for (size_t i = refStart; i < ref->samples.size(); ++i) {
            if (const int64_t us = ShownAtUs(*ref, i, M); us >= toUs) {
                next = std::min(next, us);
            }
        }
        if (next < toUs + 1000) {
            untilUs = next;
        }
    }

    int64_t endUs = 0;
    for (const CMp4Track* track : tracks) {
        // A sound track beside the reference one keeps the frames that start from the cut's
        // start on: the frame holding the start went with the cut before it.
        size_t first = track == ref ? refStart : startIndex(*track, startUs);
        if (track != ref && track->kind == TrackKind::Sound) {
            first = 0;
            while (first < track->samples.size() && ShownAtUs(*track, first, M) < startUs) {
                ++first;
            }
        }
        first = withHiddenLead(*track, first);
        size_t last = SIZE_MAX;
        for (size_t i = first; i < track->samples.size(); ++i) {
            if (ShownAtUs(*track, i, M) < untilUs) {
                last = i;
            }
        }
        if (last == SIZE_MAX) {
            if (track == ref) {
                return kLayoutEmpty;
            }
            continue;
        }
        COutTrack o;
        o.header = track;
        o.trackId = track->trackId;
        o.sources = {{0, 0}};
        const int64_t base = track->samples[first].dts;
        o.samples.assign(track->samples.begin() + static_cast<std::ptrdiff_t>(first),
                         track->samples.begin() + static_cast<std::ptrdiff_t>(last + 1));
        int64_t mediaEnd = 0;   // where the kept samples stop being shown, in the output's media
        for (size_t i = first; i <= last; ++i) {
            mediaEnd = std::max(mediaEnd, track->samples[i].Pts() + track->SampleDuration(i) - base);
        }
        for (CMp4Sample& s : o.samples) {
            s.dts -= base;
        }
        o.lastDuration = static_cast<uint32_t>(track->SampleDuration(last));

        // The edit: from the shown start (a pause first if the track begins later) to the end.
        const int64_t leadUs = track->edits.empty() ? 0 : Rescale(track->LeadInMovieUnits(), kMicro, M);
        const int64_t trackStartUs = std::max(leadUs, ShownAtUs(*track, first, M));
        const int64_t pauseUs = std::max<int64_t>(0, trackStartUs - showUs);
        const int64_t shownFrom = std::max<int64_t>(0, MediaAtUs(*track, std::max(showUs, trackStartUs), M) - base);
        // To the end: as far as the input's last edit shows the media (it may hide padding
        // after the last sound); else to the end the cut stands for.
        int64_t shownTo = mediaEnd;
        if (!toEnd) {
            shownTo = std::min(shownTo, MediaAtUs(*track, untilUs, M) - base);
        } else if (!track->edits.empty() && track->edits.back().mediaTime >= 0 && track->edits.back().duration > 0) {
            const CMp4Edit& e = track->edits.back();
            shownTo = std::min(shownTo, e.mediaTime + Rescale(e.duration, track->timescale, M) - base);
        }
        if (shownTo <= shownFrom) {
            if (track == ref) {
                return kLayoutEmpty;
            }
            continue;
        }
        if (pauseUs > 0) {
            o.edits.push_back({Rescale(pauseUs, M, kMicro), -1, 0x10000});
        }
        o.edits.push_back({Rescale(shownTo - shownFrom, M, track->timescale), shownFrom, 0x10000});
        const int64_t trackEndUs = showUs + pauseUs + Rescale(shownTo - shownFrom, kMicro, track->timescale);
        if (track == ref) {
            endUs = trackEndUs;
        }
        cut.streams.emplace_back(KindName(track->kind), static_cast<int64_t>(o.samples.size()));
        out.tracks.push_back(std::move(o));
    }
    cut.endMs = endUs / 1000;
    return 0;
}

namespace {

// A cut read back as the file it would have written: the input track's boxes and
// description with the cut's samples, media timeline and edits.
CMp4Track CutTrack(COutTrack&& cut)
{
    const CMp4Track& in = *cut.header;
    CMp4Track t;
    t.trackId = in.trackId;
    t.handler = in.handler;
    t.kind = in.kind;
    t.timescale = in.timescale;
    t.language = in.language;
    t.tkhd = in.tkhd;
    t.hdlr = in.hdlr;
    t.mediaHeader = in.mediaHeader;
    t.stsd = in.stsd;
    t.extraBoxes = in.extraBoxes;
    t.codec = in.codec;
    t.width = in.width;
    t.height = in.height;
    t.sampleRate = in.sampleRate;
    t.channels = in.channels;
    t.edits = std::move(cut.edits);
    t.samples = std::move(cut.samples);
    t.lastDuration = cut.lastDuration;
    return t;
}

std::string TrackNames(const COutMovie& cut)
{
    std::string names;
    for (const COutTrack& t : cut.tracks) {
        names += (names.empty() ? "" : ", ") + std::string(KindName(t.header->kind)) + " (track " +
                 std::to_string(t.trackId) + ")";
    }
    return names.empty() ? "none" : names;
}

} // namespace

int BuildSections(const CMp4Movie& in, const std::vector<std::pair<int64_t, int64_t>>& sections, bool keyStart,
                  std::vector<CMp4Movie>& parts, COutMovie& out, size_t& failedSection, std::string& why)
{
    out = COutMovie{};
    parts.clear();
    parts.reserve(sections.size());   // out names their tracks: they never move
    std::vector<uint32_t> firstIds;
    std::string firstNames;
    for (size_t k = 0; k < sections.size(); ++k) {
        COutMovie cut;
        CCutLayout layout;
        failedSection = k;
        if (const int code = BuildExtract(in, sections[k].first, sections[k].second, keyStart, cut, layout); code != 0) {
            return code;
        }
        // A track that lies outside a section (sound that ends before the picture does) has
        // no samples to follow on from in it: joining would shift the other tracks against it.
        std::vector<uint32_t> ids;
        for (const COutTrack& t : cut.tracks) {
            ids.push_back(t.trackId);
        }
        if (k == 0) {
            firstIds = ids;
            firstNames = TrackNames(cut);
        } else if (ids != firstIds) {
            why = "its tracks are " + TrackNames(cut) + ", the first section's " + firstNames;
            return kLayoutTracksDiffer;
        }
        CMp4Movie part;
        part.ftyp = in.ftyp;
        part.quickTime = in.quickTime;
        part.timescale = cut.timescale;
        part.udta = in.udta;
        part.meta = in.meta;
        for (COutTrack& t : cut.tracks) {
            part.tracks.push_back(CutTrack(std::move(t)));
            part.duration = std::max(part.duration, ShownDuration(part.tracks.back(), part.timescale));
        }
        parts.push_back(std::move(part));
    }
    std::vector<const CMp4Movie*> movies;
    for (const CMp4Movie& part : parts) {
        movies.push_back(&part);
    }
    if (const int code = BuildLink(movies, out, failedSection, why); code != 0) {
        return code;
    }
    // The parts are views of one input.
    for (COutTrack& t : out.tracks) {
        t.sources = {{0, 0}};
    }
    return 0;
}

} // namespace clipwerk::mp4
