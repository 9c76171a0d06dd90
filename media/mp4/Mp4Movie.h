#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the reader keeps of an ISO base media file (MP4, M4A, MOV): the boxes the writer
// copies whole, the edit lists, and one packed index entry per sample. The media itself
// stays in the file.
namespace clipwerk::mp4 {

// The largest time the reader takes (decode times, edit lengths and media times, in any
// timescale): years at any real rate, and far enough from the 64-bit limit that sums and
// conversions of them never overflow.
inline constexpr int64_t kMaxTime = int64_t{1} << 48;

// One sample: 24 bytes, so a long recording's index stays small.
struct CMp4Sample {
    int64_t offset = 0;     // in its file
    int64_t dts = 0;        // decode time, in the track's timescale
    uint32_t sizeKey = 0;   // size in the low 31 bits, sync sample in the top bit
    int32_t cts = 0;        // composition offset: presentation time minus decode time

    static constexpr uint32_t kKeyBit = 0x80000000u;
    static constexpr uint32_t kMaxSize = 0x7FFFFFFFu;
    uint32_t Size() const { return sizeKey & kMaxSize; }
    bool Key() const { return (sizeKey & kKeyBit) != 0; }
    int64_t Pts() const { return dts + cts; }
};
static_assert(sizeof(CMp4Sample) == 24, "the index entry stays packed");

// One edit: a piece of the media shown on the movie's timeline.
struct CMp4Edit {
    int64_t duration = 0;    // in the movie's timescale
    int64_t mediaTime = 0;   // in the track's timescale; -1 for an empty edit (a pause)
    int32_t rate = 0x10000;  // 16.16, 1.0 for every ordinary edit
};

enum class TrackKind { Video, Sound, Timecode, Data, Text, Other };

struct CMp4Track {
    uint32_t trackId = 0;
    uint32_t handler = 0;          // hdlr's type: 'vide', 'soun', 'tmcd', 'meta', 'text', …
    TrackKind kind = TrackKind::Other;
    uint32_t timescale = 0;        // mdhd
    uint16_t language = 0;         // mdhd, packed as stored
    // Boxes copied whole into an output: the track header (flags, matrix, picture size,
    // volume), the handler, the media information header (vmhd, smhd, gmhd, nmhd, …),
    // the sample descriptions, and the track's other boxes (tref, udta, …).
    std::vector<uint8_t> tkhd;
    std::vector<uint8_t> hdlr;
    std::vector<uint8_t> mediaHeader;
    std::vector<uint8_t> stsd;
    std::vector<uint8_t> extraBoxes;
    std::vector<CMp4Edit> edits;   // empty: no edit list
    std::vector<CMp4Sample> samples;
    uint32_t lastDuration = 0;     // the last sample's duration (the others follow from dts)

    // From the first sample description.
    uint32_t codec = 0;            // its type: 'avc1', 'mp4a', 'tmcd', 'gpmd', …
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;

    int64_t SampleDuration(size_t i) const
    {
        return i + 1 < samples.size() ? samples[i + 1].dts - samples[i].dts : lastDuration;
    }
    // Where the media ends: the last sample's decode time plus its duration.
    int64_t MediaEnd() const { return samples.empty() ? 0 : samples.back().dts + lastDuration; }
    // The part of the media an edit list shows first: the first non-empty edit's media time
    // (priming samples and reordering delay lie before it), and the pause before it in
    // movie time units.
    int64_t ShownMediaStart() const;
    int64_t LeadInMovieUnits() const;
};

struct CMp4Movie {
    std::vector<uint8_t> ftyp;     // whole box; empty when the file has none (old QuickTime)
    bool quickTime = false;        // brand 'qt  ' or a QuickTime file without ftyp
    uint32_t timescale = 1000;     // mvhd
    int64_t duration = 0;          // mvhd, in the movie's timescale
    std::vector<uint8_t> udta;     // moov-level boxes copied whole
    std::vector<uint8_t> meta;
    std::vector<CMp4Track> tracks;
    bool fragmented = false;

    // The presentation's length in seconds: the longest track's shown time.
    double DurationSeconds() const;
};

// Four characters of a box or codec type, for texts ("avc1").
std::string TypeText(uint32_t type);
const char* KindName(TrackKind kind);
// A track's shown duration in the movie's timescale: its edits' total, or its media length
// after the first shown media time when it has no edit list.
int64_t ShownDuration(const CMp4Track& track, uint32_t movieTimescale);
// a × b ÷ c, rounded down, computed without overflow and held within ±2^62.
int64_t Rescale(int64_t a, int64_t b, int64_t c);

} // namespace clipwerk::mp4
