#pragma once

#include "FlvErrorHandler.h"
#include "FlvHeader.h"
#include "FlvMetaData.h"
#include "FlvStream.h"
#include "FlvTag.h"
#include "FlvTagIndex.h"
#include "flv/include/Tagloom.h"

#include <functional>
#include <memory>
#include <vector>

// Keeps the source of the tags being copied open from one tag to the next and parks it when
// the copy moves on to another source or ends: however many files a join has, one input is
// open and one read buffer allocated at a time.
class __attribute__((visibility("hidden"))) CFlvSourceCursor {
public:
    CFlvSourceCursor() = default;
    CFlvSourceCursor(const CFlvSourceCursor&) = delete;
    CFlvSourceCursor& operator=(const CFlvSourceCursor&) = delete;
    ~CFlvSourceCursor() { Use(static_cast<CFlvReadStream*>(nullptr)); }

    void Use(CFlvReadStream* source)
    {
        if (source == m_current) {
            return;
        }
        if (m_current) {
            m_current->Release();
        }
        m_current = source;
        if (m_current) {
            m_current->Hold();
        }
    }

private:
    CFlvReadStream* m_current = nullptr;
};

// The library's result codes, by what they mean.
namespace flvcode {
inline constexpr int kContentMismatch = 9014; // content does not agree with the header
inline constexpr int kJoinRefused = 9021;
inline constexpr int kStartAfterEnd = 9022;
inline constexpr int kSectionEmpty = 9026;    // no tag of any stream lies in the range
} // namespace flvcode

// Everything a CFlvFile holds, and its private operations.
struct __attribute__((visibility("hidden"))) CFlvFile::State {
    mutable CFlvErrorHandler errors; // a plan, which changes nothing else, reports here too
    CFlvReadStream source;
    std::unique_ptr<CFlvHeader> header;
    // Every tag this file loaded, and those a join took over from other files.
    CFlvTagStore store;
    CFlvTagList working{store}; // output order
    CFlvTagList video{store};   // the frames of each stream, in output order
    CFlvTagList audio{store};
    // The lists as tag pointers, made when a derived class asks for them.
    mutable std::vector<CFlvTag*> workingView;
    mutable std::vector<CFlvTag*> videoView;
    mutable std::vector<CFlvTag*> audioView;
    std::unique_ptr<CFlvMetaData> meta;
    bool renumbered = false; // whether RefreshTimeStamp has run over the whole working list
    // Where the sound and the decoding, and the showing of the pictures, of the parts
    // numbered so far end: a part appended next starts after both (set by the renumbering).
    int64_t decodeEnd = 0;
    int64_t presentationEnd = 0;
    // The first sequence header of each kind found so far, and how far the working list was
    // searched: a join only ever appends, so the search goes on where it stopped.
    mutable CFlvTagStore::Ref firstConfig[2] = {CFlvTagStore::kNoTag, CFlvTagStore::kNoTag};
    mutable size_t configSearched[2] = {0, 0};
    // After a join: the metadata of this file before it, which later joins compare with.
    std::unique_ptr<CFlvMetaData> joinMeta;
    // Where each joined file begins in the working list (the first part at 0): every part
    // is shifted as a whole, so its own offset between sound and picture is kept.
    std::vector<size_t> partStarts{0};

    void DropTrailingEndOfSequence();
    void MakeFlvTagArrayOfEachType();
    // Adds the frames of the working list from index first on to the lists by stream.
    void AddFramesFrom(size_t first);
    bool CheckContentValidity();
    static void CalculateFlvTagDuration(const CFlvTagList& tags);
    void ReparseFlvData();
    // After tags were appended to the working list of a file whose timestamps are already
    // renumbered (the parts from firstNewPart on are new): the same result as ReparseFlvData,
    // in time of the appended tags only.
    void ReparseAppended(size_t firstAppended, size_t firstNewPart);
    void RefreshTimeStamp();
    // The renumbering of RefreshTimeStamp for the parts from index firstPart on, after the
    // parts before them.
    void RenumberParts(size_t firstPart);
    // Sequence headers and end-of-sequence packets from index from on take the time of the
    // frame they precede (or, at the end, follow) in their stream.
    void TimeNonFrames(size_t from);
    // Forgets the search of FirstCodecConfig, for a working list that is no longer appended to.
    void ForgetCodecConfigSearch() const;
    // Where a cut lands: for the video and the audio list, the frames [begin, end) kept,
    // and the time from the first kept frame to the end of the last, in the file's timeline.
    static constexpr int kVideoList = 0;
    static constexpr int kAudioList = 1;
    struct CutRange {
        size_t begin[2] = {0, 0};
        size_t end[2] = {0, 0};
        int64_t firstMs = 0;
        int64_t endMs = 0;
    };
    int SelectCut(uint32_t startMs, uint32_t endMs, CutRange& cut) const;
    // The frames of one stream from the one that holds start (for video: the key frame at or
    // before it) to the last that starts before stop; false when none.
    static bool RangeOfStream(const CFlvTagList& frames, int64_t start, int64_t stop, bool fromKeyFrame,
                              size_t& begin, size_t& end);
    static bool IsKeyFrame(const CFlvTag& tag);
    // kVideoList or kAudioList for a frame of that list, -1 for any other tag.
    static int FrameList(const CFlvTag& tag);
    // Calls visit(tag number, index in the working list) for every tag a cut keeps, in
    // output order.
    template <typename Visit>
    void ForEachKept(const CutRange& cut, Visit&& visit) const;
    void KeepOnly(const CutRange& cut);
    // The size of the file SaveAs writes after the cut.
    uint64_t CutBytes(const CutRange& cut) const;
    // The sequence headers that apply to the tags from index first on, in file order.
    std::vector<CFlvTagStore::Ref> CodecConfigsBefore(size_t first) const;
    // The first sequence header of a kind (TagType) in the working list, or kNoTag.
    CFlvTagStore::Ref FirstCodecConfig(uint8_t tagType) const;
    // Whether another file's sequence headers equal these; the difference is added.
    bool CheckSameCodecConfig(const State& other);

    // The picture size of a key frame: its packet's, or for H.264 that of the sequence
    // header in effect before it in the working list.
    CFlvMetaData::PictureSize PictureSizeOf() const;
    // The H.264 configuration record of the sequence header in effect at working index at.
    std::shared_ptr<const CFlvAvcConfig> AvcConfigBefore(size_t at) const;

    // Takes over the tags of other for a join: its working list, renumbered into this
    // file's index, goes to refs; other keeps no list (its tags are this file's now).
    void TakeTagsOf(State& other, std::vector<CFlvTagStore::Ref>& refs);
    // Whether path is a file that the working list reads payloads from.
    bool IsSourceFile(const std::wstring& path) const;
};
