#include "FlvFileState.h"

#include <algorithm>

namespace {
// Whether two sequence headers of the same kind hold the same bytes.
bool SameCodecConfig(const CFlvTag& a, const CFlvTag& b)
{
    if (a.GetTagType() == CFlvTag::kVideo) {
        const auto& x = a.GetVideoData()->GetAvcPacket()->GetConfig();
        const auto& y = b.GetVideoData()->GetAvcPacket()->GetConfig();
        return x && y && x->record == y->record;
    }
    const auto& x = a.GetAudioData()->GetAacConfig();
    const auto& y = b.GetAudioData()->GetAacConfig();
    return x && y && x->bytes == y->bytes;
}

// Milliseconds from decoding to showing a picture; 0 for codecs without B-frames.
int64_t CompositionTime(const CFlvTag& tag)
{
    const CFlvVideoData* v = tag.GetVideoData();
    const CFlvVideoPacketAVC* avc = v ? v->GetAvcPacket() : nullptr;
    return avc && avc->GetPacketType() == CFlvVideoPacketAVC::kFrame ? avc->GetCompositionTime() : 0;
}

// Coded video frames from first up to (not including) end in the working list.
size_t DroppedBefore(const std::vector<CFlvTag*>& working, size_t first, size_t end)
{
    size_t n = 0;
    for (size_t i = first; i < end && i < working.size(); ++i) {
        n += working[i]->GetTagType() == CFlvTag::kVideo && working[i]->IsCodedFrame() ? 1 : 0;
    }
    return n;
}
} // namespace

int CFlvFile::Add(CFlvFile* other, bool checkFormat)
{
    State& s = *m_state;
    State& o = *other->m_state;
    const uint8_t x = s.header->GetFlags() ^ o.header->GetFlags();
    if (x & CFlvHeader::kAudioFlag) {
        s.errors.AddCheckError("片方のFLVファイルに音声データが無いため結合できません。");
        return 9021;
    }
    if (x & CFlvHeader::kVideoFlag) {
        s.errors.AddCheckError("片方のFLVファイルに映像データが無いため結合できません。");
        return 9021;
    }
    // Each file is compared as it was before any join: the joined file's frame rate also
    // counts the time between its parts.
    CFlvMetaData& ours = s.joinMeta ? *s.joinMeta : *s.meta;
    const CFlvMetaData& theirs = o.joinMeta ? *o.joinMeta : *o.meta;
    if (checkFormat && !ours.CheckJoinable(theirs)) {
        s.errors.AddCheckError("FLVファイルのフォーマットが異なるため結合できません。", &ours);
        return 9021;
    }
    // A decoder cannot follow a change of sample rate inside one stream.
    if (checkFormat && s.header->HasAudio() && ours.soundRate != theirs.soundRate) {
        s.errors.AddCheckError("音声のサンプリングレートが異なります。");
        s.errors.AddCheckError("FLVファイルのフォーマットが異なるため結合できません。");
        return 9021;
    }
    // The joined file carries one sequence header per stream: the frames of both files have
    // to be decodable with it, whether or not the format check was asked for.
    if (!s.CheckSameCodecConfig(o)) {
        s.errors.AddCheckError("FLVファイルのフォーマットが異なるため結合できません。");
        return 9021;
    }
    // The other file keeps owning its tags; it has to outlive the save of this one. Its
    // sequence headers equal ours, which already stand before the first frame.
    const CFlvTag* ownVideoConfig = s.FirstCodecConfig(CFlvTag::kVideo);
    const CFlvTag* ownAudioConfig = s.FirstCodecConfig(CFlvTag::kAudio);
    const std::vector<CFlvTag*> appended = o.working; // a copy, in case other == this
    const std::vector<size_t> appendedParts = o.partStarts;
    const size_t base = s.working.size();
    const size_t firstNewPart = s.partStarts.size();
    std::vector<size_t> partMap(appended.size() + 1, 0);
    for (size_t i = 0; i < appended.size(); ++i) {
        partMap[i] = s.working.size() - base;
        CFlvTag* t = appended[i];
        const bool repeated = t->IsCodecConfig() &&
            ((t->GetTagType() == CFlvTag::kVideo && ownVideoConfig && SameCodecConfig(*t, *ownVideoConfig)) ||
             (t->GetTagType() == CFlvTag::kAudio && ownAudioConfig && SameCodecConfig(*t, *ownAudioConfig)));
        if (!repeated) {
            s.working.push_back(t);
        }
    }
    for (size_t start : appendedParts) {
        const size_t at = base + partMap[std::min(start, appended.size())];
        if (at < s.working.size() && at > s.partStarts.back()) {
            s.partStarts.push_back(at);
        }
    }
    if (!s.joinMeta) {
        s.joinMeta = std::move(s.meta);
    }
    s.ReparseAppended(base, firstNewPart);
    return 0;
}

int CFlvFile::Extract(unsigned int startMs, unsigned int endMs)
{
    State& s = *m_state;
    const bool hasVideo = s.header->HasVideo();
    const bool hasAudio = s.header->HasAudio();
    uint32_t start = startMs;
    const uint32_t end = endMs;
    // 1.
    if (start > end) {
        s.errors.AddCheckError("開始時間が終了時間より後に指定されています。");
        return 9022;
    }
    // 2. The video starts at the key frame at or before the start.
    CFlvTag* videoStart = nullptr;
    if (hasVideo) {
        CFlvTag* previousKey = nullptr;
        for (CFlvTag* t : s.video) {
            if (!t->GetVideoData()->IsKeyFrame()) {
                continue;
            }
            if (t->GetTimeStamp() == start) {
                videoStart = t;
                break;
            }
            if (t->GetTimeStamp() > start) {
                videoStart = previousKey ? previousKey : t;
                break;
            }
            previousKey = t;
        }
        if (!videoStart) {
            s.errors.AddCheckError("開始時間以降に映像データが無いため映像を切り取ることが出来ません。");
            return 9023;
        }
        start = std::min(start, videoStart->GetTimeStamp());
    }
    // 3. The audio starts with the tag that contains the start.
    CFlvTag* audioStart = nullptr;
    if (hasAudio) {
        audioStart = s.FindIncludingFlvTag(start, false, true);
        if (!audioStart) {
            s.errors.AddCheckError("開始時間以降に音声データが無いため処理を切り取ることが出来ません。");
            return 9024;
        }
    }
    // 4. The video ends with the last tag at or before the end.
    CFlvTag* videoEnd = nullptr;
    if (hasVideo) {
        CFlvTag* previous = nullptr;
        for (CFlvTag* t : s.video) {
            if (t->GetTimeStamp() == end) {
                videoEnd = t;
                break;
            }
            if (t->GetTimeStamp() > end) {
                videoEnd = previous ? previous : t;
                break;
            }
            previous = t;
        }
        if (!videoEnd) {
            videoEnd = s.video.back();
        }
    }
    // 5.
    CFlvTag* audioEnd = nullptr;
    if (hasAudio) {
        audioEnd = s.FindIncludingFlvTag(end, false, true);
        if (!audioEnd) {
            audioEnd = s.audio.back();
        }
    }
    // 6. Both streams: from the earlier start to the later end.
    unsigned first = 0;
    unsigned last = 0;
    if (hasVideo && hasAudio) {
        first = std::min(s.GetFlvTagIndexFromPointer(videoStart), s.GetFlvTagIndexFromPointer(audioStart));
        last = std::max(s.GetFlvTagIndexFromPointer(videoEnd), s.GetFlvTagIndexFromPointer(audioEnd));
    } else if (hasVideo) {
        first = s.GetFlvTagIndexFromPointer(videoStart);
        last = s.GetFlvTagIndexFromPointer(videoEnd);
    } else {
        first = s.GetFlvTagIndexFromPointer(audioStart);
        last = s.GetFlvTagIndexFromPointer(audioEnd);
    }
    // 7. The tags outside stay owned; an end before the start keeps nothing. The cut begins
    // with the sequence headers that apply at its start, so that it decodes from there.
    std::vector<CFlvTag*> kept;
    // H.264 frames before the starting key frame refer to pictures that are not kept: a
    // decoder would only report them broken.
    const bool avc = hasVideo && videoStart->GetVideoData()->GetAvcPacket();
    const size_t videoStartIndex = hasVideo ? s.GetFlvTagIndexFromPointer(videoStart) : 0;
    size_t inserted = 0;
    if (first <= last) {
        kept = s.CodecConfigsBefore(first);
        inserted = kept.size();
        for (size_t i = first; i <= last; ++i) {
            CFlvTag* t = s.working[i];
            if (avc && i < videoStartIndex && t->GetTagType() == CFlvTag::kVideo && t->IsCodedFrame()) {
                continue;
            }
            kept.push_back(t);
        }
    }
    std::vector<size_t> parts{0};
    for (size_t p : s.partStarts) {
        if (p > first && p <= last && p > videoStartIndex) {
            parts.push_back(p - first + inserted - (avc ? DroppedBefore(s.working, first, videoStartIndex) : 0));
        }
    }
    s.partStarts = std::move(parts);
    s.working = std::move(kept);
    s.ForgetCodecConfigSearch();
    // 8. The per-kind lists still describe the uncut file; the check needs the cut ones.
    s.MakeFlvTagArrayOfEachType();
    if (!s.CheckContentValidity()) {
        s.errors.AddCheckError("切り取ったFLVデータに映像・音声データが含まれていないため処理を続行できません。");
        return 9014;
    }
    // 9. The cut is a file of its own for later joins.
    s.joinMeta.reset();
    s.ReparseFlvData();
    return 0;
}

// ---- private operations -----------------------------------------------------------

void CFlvFile::State::ReparseFlvData()
{
    MakeFlvTagArrayOfEachType();
    RefreshTimeStamp();
    meta = std::make_unique<CFlvMetaData>();
    meta->Build(*header, audio, video);
    renumbered = true;
}

void CFlvFile::State::ReparseAppended(size_t firstAppended, size_t firstNewPart)
{
    // Renumbering again what is already renumbered changes nothing, so a join of many files
    // only needs to number each appended file after the parts before it.
    if (!renumbered || !meta || (header->HasAudio() && audio.empty()) || (header->HasVideo() && video.empty())) {
        ReparseFlvData();
        return;
    }
    AddFramesFrom(firstAppended);
    RenumberParts(firstNewPart);
    TimeNonFrames(firstAppended);
    auto rebuilt = std::make_unique<CFlvMetaData>();
    rebuilt->BuildAppended(*meta, *header, audio, video);
    meta = std::move(rebuilt);
}

void CFlvFile::State::RefreshTimeStamp()
{
    RenumberParts(0);
    TimeNonFrames(0);
}

void CFlvFile::State::RenumberParts(size_t firstPart)
{
    // Which frames take part: those of a kind whose header flag is set.
    auto renumbered = [this](const CFlvTag* t) {
        return t->IsCodedFrame() && ((t->GetTagType() == CFlvTag::kAudio && header->HasAudio()) ||
                                     (t->GetTagType() == CFlvTag::kVideo && header->HasVideo()));
    };
    // Each part (a file of a join) moves as a whole: its earlier stream starts where the
    // joined file so far ends, the later keeps its offset. Within a part every tag keeps its
    // distance to the one before, which is the duration measured when the file was opened.
    // With B-frames a picture is shown after it is decoded (by its composition time): the
    // next part must also not show a picture before the last one of this part has been shown.
    if (firstPart == 0) {
        decodeEnd = 0;
        presentationEnd = 0;
    }
    for (size_t p = firstPart; p < partStarts.size(); ++p) {
        const size_t b = partStarts[p];
        const size_t e = p + 1 < partStarts.size() ? partStarts[p + 1] : working.size();
        // The earlier of the two streams' first frames starts the part.
        bool found[2] = {false, false};
        uint32_t first[2] = {0, 0};
        for (size_t i = b; i < e; ++i) {
            const int k = working[i]->GetTagType() == CFlvTag::kVideo ? 0 : 1;
            if (!found[k] && renumbered(working[i])) {
                found[k] = true;
                first[k] = working[i]->GetTimeStamp();
            }
        }
        if (!found[0] && !found[1]) {
            continue;
        }
        const uint32_t base = found[0] && found[1] ? std::min(first[0], first[1]) : found[0] ? first[0] : first[1];
        // The earliest picture of the part, from its start.
        int64_t lead = 0;
        bool anyPicture = false;
        for (size_t i = b; i < e; ++i) {
            if (renumbered(working[i]) && working[i]->GetTagType() == CFlvTag::kVideo) {
                const int64_t shown = static_cast<int32_t>(working[i]->GetTimeStamp() - base) + CompositionTime(*working[i]);
                lead = anyPicture ? std::min(lead, shown) : shown;
                anyPicture = true;
            }
        }
        int64_t start = decodeEnd;
        if (p > 0 && anyPicture) {
            start = std::max(start, presentationEnd - lead);
        }
        const auto partStart = static_cast<uint32_t>(start);
        for (size_t i = b; i < e; ++i) {
            CFlvTag* t = working[i];
            if (!renumbered(t)) {
                continue;
            }
            const uint32_t moved = t->GetTimeStamp() - base + partStart;
            t->SetTimeStamp(moved);
            decodeEnd = std::max<int64_t>(decodeEnd, int64_t{moved} + t->duration);
            if (t->GetTagType() == CFlvTag::kVideo) {
                presentationEnd = std::max<int64_t>(presentationEnd, int64_t{moved} + CompositionTime(*t) + t->duration);
            }
        }
    }
}

void CFlvFile::State::TimeNonFrames(size_t from)
{
    // Sequence headers and end-of-sequence packets take the time of the frame they precede
    // (or, at the end, follow) in their stream. Before from, only those after the last
    // frame there can change: the walk of a kind ends at that frame.
    for (uint8_t kind : {CFlvTag::kAudio, CFlvTag::kVideo}) {
        if ((kind == CFlvTag::kAudio && !header->HasAudio()) || (kind == CFlvTag::kVideo && !header->HasVideo())) {
            continue;
        }
        bool haveNext = false;
        uint32_t next = 0;
        std::vector<CFlvTag*> trailing;
        for (size_t i = working.size(); i-- > 0;) {
            CFlvTag* t = working[i];
            if (t->GetTagType() != kind) {
                continue;
            }
            if (t->IsCodedFrame()) {
                next = t->GetTimeStamp();
                if (!haveNext) {
                    for (CFlvTag* late : trailing) {
                        late->SetTimeStamp(next);
                    }
                }
                haveNext = true;
                if (i < from) {
                    break;
                }
            } else if (haveNext) {
                t->SetTimeStamp(next);
            } else {
                trailing.push_back(t);
            }
        }
    }
}

std::vector<CFlvTag*> CFlvFile::State::CodecConfigsBefore(size_t first) const
{
    // The last sequence header of each kind before first, unless the range starting at
    // first has its own one before that kind's first frame.
    const CFlvTag* found[2] = {nullptr, nullptr};
    size_t foundAt[2] = {0, 0};
    for (size_t i = 0; i < first && i < working.size(); ++i) {
        const CFlvTag* t = working[i];
        if (t->IsCodecConfig()) {
            const int k = t->GetTagType() == CFlvTag::kVideo ? 0 : 1;
            found[k] = t;
            foundAt[k] = i;
        }
    }
    bool settled[2] = {false, false};
    for (size_t i = first; i < working.size() && !(settled[0] && settled[1]); ++i) {
        const CFlvTag* t = working[i];
        if (t->GetTagType() != CFlvTag::kVideo && t->GetTagType() != CFlvTag::kAudio) {
            continue;
        }
        const int k = t->GetTagType() == CFlvTag::kVideo ? 0 : 1;
        if (!settled[k] && t->IsCodecConfig()) {
            found[k] = nullptr;
        }
        settled[k] = true;
    }
    std::vector<CFlvTag*> configs;
    if (found[0] && found[1] && foundAt[1] < foundAt[0]) {
        std::swap(found[0], found[1]);
    }
    for (const CFlvTag* t : found) {
        if (t) {
            configs.push_back(const_cast<CFlvTag*>(t));
        }
    }
    return configs;
}

const CFlvTag* CFlvFile::State::FirstCodecConfig(uint8_t tagType) const
{
    const int k = tagType == CFlvTag::kVideo ? 0 : 1;
    if (configSearched[k] > working.size()) {
        ForgetCodecConfigSearch();
    }
    for (size_t& i = configSearched[k]; !firstConfig[k] && i < working.size(); ++i) {
        const CFlvTag* t = working[i];
        if (t->GetTagType() == tagType && t->IsCodecConfig()) {
            firstConfig[k] = t;
        }
    }
    return firstConfig[k];
}

void CFlvFile::State::ForgetCodecConfigSearch() const
{
    firstConfig[0] = firstConfig[1] = nullptr;
    configSearched[0] = configSearched[1] = 0;
}

bool CFlvFile::State::CheckSameCodecConfig(const State& other)
{
    auto differs = [&](uint8_t kind) {
        const CFlvTag* a = FirstCodecConfig(kind);
        const CFlvTag* b = other.FirstCodecConfig(kind);
        if (!a && !b) {
            return false;
        }
        return !a || !b || !SameCodecConfig(*a, *b);
    };
    if (header->HasVideo() && differs(CFlvTag::kVideo)) {
        errors.AddCheckError("映像のシーケンスヘッダ(AVCDecoderConfigurationRecord)が異なります。");
        return false;
    }
    if (header->HasAudio() && differs(CFlvTag::kAudio)) {
        errors.AddCheckError("音声のシーケンスヘッダ(AudioSpecificConfig)が異なります。");
        return false;
    }
    return true;
}

unsigned CFlvFile::State::GetFlvTagIndexFromPointer(const CFlvTag* tag) const
{
    for (size_t i = 0; i < working.size(); ++i) {
        if (working[i] == tag) {
            return static_cast<unsigned>(i);
        }
    }
    return 0;
}

CFlvTag* CFlvFile::State::FindIncludingFlvTag(uint32_t ms, bool inVideo, bool keyFramesOnly) const
{
    const std::vector<CFlvTag*>& tags = inVideo ? video : audio;
    CFlvTag* previous = nullptr;
    for (CFlvTag* t : tags) {
        if (inVideo && keyFramesOnly && !t->GetVideoData()->IsKeyFrame()) {
            continue;
        }
        if (t->GetTimeStamp() == ms) {
            return t;
        }
        if (t->GetTimeStamp() > ms) {
            return previous ? previous : t;
        }
        previous = t;
    }
    return nullptr;
}
