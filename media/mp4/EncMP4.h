#pragma once

#include "io/FileIo.h"
#include "Mp4Movie.h"

#include <string>
#include <utility>
#include <vector>

// The MP4/MOV writer. Everything an output holds is known before a byte of it is written:
// the tracks' samples (taken from their input files), their timelines and edit lists. So the
// writer lays out the chunks (the samples in their input's order where the input interleaves
// its tracks, so that they are copied in long runs; by time otherwise; at most about half a
// second each), builds the moov with every table and offset, and writes ftyp, moov and mdat
// in one pass, copying the samples straight from the inputs: no second pass, no temporary
// copy. Offsets switch to co64 when the media passes 4 GB.
namespace clipwerk::mp4 {

struct COutTrack {
    const CMp4Track* header = nullptr;   // the input track whose boxes the output copies
    uint32_t trackId = 0;                // in the output; tref boxes naming other ids are dropped
    // Offsets point into files[source]; decode times are the output's media timeline.
    std::vector<CMp4Sample> samples;
    // (first sample, file index): from that sample on, samples come from that file.
    std::vector<std::pair<size_t, uint32_t>> sources;
    uint32_t lastDuration = 0;
    std::vector<CMp4Edit> edits;         // in the output's movie timescale; empty: none

    int64_t MediaEnd() const { return samples.empty() ? 0 : samples.back().dts + lastDuration; }
};

struct COutMovie {
    std::vector<uint8_t> ftyp;           // whole box; empty: none written
    uint32_t timescale = 1000;
    std::vector<uint8_t> udta;
    std::vector<uint8_t> meta;
    std::vector<COutTrack> tracks;
};

// Progress and the stop request: Continue gets the percentage done and returns false to stop.
class CMp4Progress {
public:
    virtual ~CMp4Progress() = default;
    virtual bool Continue(double percent) = 0;
};

struct CWriteResult {
    int code = 0;           // 0 or a code of Mp4Errors.h (kMp4CannotCreate with the errno below)
    int systemError = 0;
    bool stopped = false;   // stopped by the user: the output holds the samples written so far
    int64_t bytes = 0;      // the output's size
};

// The size the output will have, from the layout alone (for plans and checks).
int64_t PredictedSize(const COutMovie& movie);

// Writes the movie to path through the output mechanism. files are the inputs the
// samples' sources name.
CWriteResult WriteMovie(const COutMovie& movie, const std::vector<const io::CFileReader*>& files,
                        const std::wstring& path, CMp4Progress& progress);

// The shown length of an output track in its movie's timescale.
int64_t OutShownDuration(const COutTrack& track, uint32_t movieTimescale);

} // namespace clipwerk::mp4
