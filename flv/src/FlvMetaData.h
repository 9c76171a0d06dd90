#pragma once

#include "FlvData.h"
#include "FlvTagIndex.h"

#include <functional>
#include <vector>

class CFlvHeader;
class CFlvWriteStream;

// The values of the onMetaData tag, derived from the tags; written as a fresh script tag.
class CFlvMetaData : public CFlvData {
public:
    // Reads nothing: the metadata is always rebuilt from the tags.
    bool Load(CFlvReadStream& in, uint64_t end) override;
    // Writes the whole script tag and its trailing PreviousTagSize.
    bool Save(CFlvWriteStream& out) override;

    // The picture size of a key frame (its packet is read from the file); false when it
    // cannot be read.
    using PictureSize = std::function<bool(const CFlvTag& keyFrame, uint32_t& width, uint32_t& height)>;

    // The lists are borrowed: the key-frame index is taken from the video list when saving.
    void Build(const CFlvHeader& header, const CFlvTagList& audio, const CFlvTagList& video,
               const PictureSize& pictureSize);
    // The same values as Build after tags were appended to both lists, from the values of
    // the lists before the append, in time of the appended tags only.
    void BuildAppended(const CFlvMetaData& before, const CFlvHeader& header, const CFlvTagList& audio,
                       const CFlvTagList& video, const PictureSize& pictureSize);

    // A tag of the output saved by the last Save was written at position with the timestamp
    // stamp; key frames among them fill the reserved key-frame index.
    void NoteWritten(const CFlvTag& tag, uint64_t position, uint32_t stamp);
    // Writes the file size and the key-frame index of what has been written since Save into
    // the space Save reserved. Returns false when a write failed.
    bool Patch(CFlvWriteStream& out);
    // Whether a tag is one a player can start decoding at.
    static bool IsSeekPoint(const CFlvTag& tag);
    // The bytes of the metadata tag of a file with these streams and key frames, with its
    // PreviousTagSize.
    static uint64_t TagBytes(bool hasAudio, bool hasVideo, size_t keyFrames);
    // Whether files with these two metadata can be joined; the first difference is added
    // to this object's entries.
    bool CheckJoinable(const CFlvMetaData& other);

    uint8_t audioCodecId = 0;
    uint8_t soundRate = 0;
    uint8_t soundSize = 0;
    uint8_t soundType = 0;
    uint8_t videoCodecId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double audioDataRate = 0; // kbit/s
    double videoDataRate = 0; // kbit/s
    double frameRate = 0;     // frames per second
    double duration = 0;      // seconds

private:
    const CFlvHeader* m_header = nullptr; // borrowed: the file's header, for its flags
    const CFlvTagList* m_video = nullptr; // borrowed: the file's video list

    // Running sums over the lists, so that appending does not walk them again.
    uint64_t m_audioBytes = 0;
    uint64_t m_videoBytes = 0;
    size_t m_audioCounted = 0;
    size_t m_videoCounted = 0;
    bool m_haveKeyFrame = false;

    // Where Save left room for the values known only after the tags are written (output
    // positions; 0 = not written), and what has been written since.
    uint64_t m_fileSizeAt = 0;
    uint64_t m_lastKeyAt = 0;
    uint64_t m_timesAt = 0;
    uint64_t m_positionsAt = 0;
    size_t m_reserved = 0;
    uint64_t m_firstTagAt = 0;
    uint32_t m_firstTagTime = 0;
    std::vector<uint64_t> m_keyPositions;
    std::vector<uint32_t> m_keyTimes;

    struct Layout;
    Layout BuildBody(bool hasAudio, bool hasVideo, bool anyVideo, std::vector<uint32_t> keyTimes) const;
    void Accumulate(const CFlvHeader& header, const CFlvTagList& audio, const CFlvTagList& video,
                    const PictureSize& pictureSize);
};
