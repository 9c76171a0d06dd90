#pragma once

#include "EncMP4.h"
#include "Mp4Movie.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The outputs of the four operations, laid out from the inputs' indexes before anything is
// written: which samples go where, on which timeline, with which edit lists.
namespace clipwerk::mp4 {

// A track copied whole from input file `file`, its edits moved to the output's timescale.
COutTrack CopyTrack(const CMp4Track& in, uint32_t file, uint32_t fromMovieTimescale, uint32_t toMovieTimescale);

// Separation: every track but the sound (video true, with timecode and data tracks), or the
// sound alone. kMp4NoVideo / kMp4NoSound when the input has none.
int BuildSeparation(const CMp4Movie& in, bool video, COutMovie& out);

// Union: the picture (and timecode, data) of one file with the sound of another.
int BuildUnion(const CMp4Movie& video, const CMp4Movie& sound, COutMovie& out);

// Connection end to end, every track kept: each part takes the output's timeline for as
// long as the part lasts, each track's media follows on from the previous part's, and the
// edit lists show each part as the part itself showed it (hiding priming and lead).
// Parts must match track by track (kind, codec, picture size, parameter sets, sound rate
// and channels); otherwise the result is the join mismatch code, failedPart names the part
// and why says what differs.
int BuildLink(const std::vector<const CMp4Movie*>& parts, COutMovie& out, size_t& failedPart, std::string& why);

// The cut of one file.
struct CCutLayout {
    int64_t startMs = 0;        // the first kept sample's shown time (the key frame)
    int64_t endMs = 0;          // where the shown output ends, in the input's timeline
    bool atAskedTime = true;
    bool byVideo = true;        // the start follows a video key frame (else a sound frame)
    std::vector<std::pair<std::string, int64_t>> streams;   // kind, samples kept
};

// Section extraction from fromMs to toMs (toMs < 0, or the shown end in whole milliseconds:
// the end): from the key frame at or before the start (without video, the sound frame holding
// it), every sample of every track that starts before the end. Sound beside the picture
// starts with its first frame from the key frame on (the frame holding it belongs to the cut
// before), so the parts of a split hold every sample once; a cut from the start also keeps
// what the edit list hides before the first shown sample (priming). Exact (keyStart false): the edit
// lists hide what lies before fromMs, so the first frame shown is the one at fromMs, and
// end the showing at toMs. kSectionHoldsNoData (as the caller's code) when nothing is in range:
// returns 1 then.
int BuildExtract(const CMp4Movie& in, int64_t fromMs, int64_t toMs, bool keyStart, COutMovie& out, CCutLayout& cut);
inline constexpr int kLayoutEmpty = 1;

// Several sections of one file, fromMs..toMs each (toMs < 0: the end), in order and apart,
// into one output: each section cut as BuildExtract cuts it alone, the cuts then joined as
// BuildLink joins files, so the output is what joining the sections' own outputs gives, and
// every sample is read from the one input (file 0). The cut sections are kept in parts, whose
// tracks out's tracks name: keep parts until out is written. On failure failedSection names
// the section: kLayoutEmpty when it holds nothing, kLayoutTracksDiffer when it lacks a track
// the first section has or has one it lacks (why says which).
int BuildSections(const CMp4Movie& in, const std::vector<std::pair<int64_t, int64_t>>& sections, bool keyStart,
                  std::vector<CMp4Movie>& parts, COutMovie& out, size_t& failedSection, std::string& why);
inline constexpr int kLayoutTracksDiffer = 2;

// The file type box an M4A sound file gets.
std::vector<uint8_t> SoundFileType();

} // namespace clipwerk::mp4
