#include "FlvFileState.h"

#include <algorithm>

namespace {
using Ref = CFlvTagStore::Ref;

// The configuration record of a sequence header, read from its file; null when it cannot be.
std::shared_ptr<const CFlvAvcConfig> AvcConfigOf(const CFlvTagStore& store, Ref ref)
{
    CFlvTagBody body;
    const CFlvVideoData* v = body.Load(store[ref], store.SourceOf(ref)) ? body.GetVideoData() : nullptr;
    const CFlvVideoPacketAVC* avc = v ? v->GetAvcPacket() : nullptr;
    return avc ? avc->GetConfig() : nullptr;
}

std::shared_ptr<const CFlvAacConfig> AacConfigOf(const CFlvTagStore& store, Ref ref)
{
    CFlvTagBody body;
    const CFlvAudioData* a = body.Load(store[ref], store.SourceOf(ref)) ? body.GetAudioData() : nullptr;
    return a ? a->GetAacConfig() : nullptr;
}

// Whether two sequence headers of the same kind hold the same bytes.
bool SameCodecConfig(const CFlvTagStore& sa, Ref a, const CFlvTagStore& sb, Ref b)
{
    if (sa[a].GetTagType() == CFlvTag::kVideo) {
        const auto x = AvcConfigOf(sa, a);
        const auto y = AvcConfigOf(sb, b);
        return x && y && x->record == y->record;
    }
    const auto x = AacConfigOf(sa, a);
    const auto y = AacConfigOf(sb, b);
    return x && y && x->bytes == y->bytes;
}

// Whether two sequence headers of the same kind set a decoder up the same way.
bool SameDecoding(const CFlvTagStore& sa, Ref a, const CFlvTagStore& sb, Ref b)
{
    if (sa[a].GetTagType() == CFlvTag::kVideo) {
        const auto x = AvcConfigOf(sa, a);
        const auto y = AvcConfigOf(sb, b);
        return x && y && x->SameDecoding(*y);
    }
    const auto x = AacConfigOf(sa, a);
    const auto y = AacConfigOf(sb, b);
    return x && y && x->SameDecoding(*y);
}

// Milliseconds from decoding to showing a picture; 0 for codecs without B-frames.
int64_t CompositionTime(const CFlvTag& tag)
{
    return tag.GetCompositionTime();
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
        return flvcode::kJoinRefused;
    }
    // A player sets its decoder up from the first sequence header of a stream: the frames of
    // both files have to decode with that set-up, whether or not the format check was asked
    // for. Sequence headers of other bytes but the same set-up are carried at the seam.
    if (!s.CheckSameCodecConfig(o)) {
        s.errors.AddCheckError("FLVファイルのフォーマットが異なるため結合できません。");
        return flvcode::kJoinRefused;
    }
    if (!s.store.CanTake(o.store, o.working.Refs())) {
        s.errors.AddCheckError("FLVタグの数が扱える上限を越えています。");
        return flvcode::kJoinRefused;
    }
    // This file takes the other's tags over; the other has to outlive the save of this one,
    // as the tags are copied from its file. Its sequence headers equal ours, which already
    // stand before the first frame.
    const Ref ownVideoConfig = s.FirstCodecConfig(CFlvTag::kVideo);
    const Ref ownAudioConfig = s.FirstCodecConfig(CFlvTag::kAudio);
    const std::vector<size_t> appendedParts = o.partStarts;
    std::vector<Ref> appended;
    s.TakeTagsOf(o, appended);
    const size_t base = s.working.size();
    const size_t firstNewPart = s.partStarts.size();
    // Where each appended part begins among the tags kept of it.
    std::vector<size_t> partAt(appendedParts.size(), 0);
    size_t nextPart = 0;
    s.working.Reserve(base + appended.size());
    for (size_t i = 0; i < appended.size(); ++i) {
        for (; nextPart < appendedParts.size() && appendedParts[nextPart] <= i; ++nextPart) {
            partAt[nextPart] = appendedParts[nextPart] == i ? s.working.size() - base : 0;
        }
        const Ref r = appended[i];
        const CFlvTag* t = &s.store[r];
        const bool repeated = t->IsCodecConfig() &&
            ((t->GetTagType() == CFlvTag::kVideo && ownVideoConfig != CFlvTagStore::kNoTag &&
              SameCodecConfig(s.store, r, s.store, ownVideoConfig)) ||
             (t->GetTagType() == CFlvTag::kAudio && ownAudioConfig != CFlvTagStore::kNoTag &&
              SameCodecConfig(s.store, r, s.store, ownAudioConfig)));
        if (!repeated) {
            s.working.push_back(r);
        }
    }
    std::vector<Ref>().swap(appended);
    for (size_t p = 0; p < appendedParts.size(); ++p) {
        const size_t at = base + partAt[p];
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
    State::CutRange cut;
    if (const int code = s.SelectCut(startMs, endMs, cut); code != 0) {
        return code;
    }
    s.KeepOnly(cut);
    // The per-kind lists still describe the uncut file; the check needs the cut ones.
    s.MakeFlvTagArrayOfEachType();
    if (!s.CheckContentValidity()) {
        s.errors.AddCheckError("切り取ったFLVデータに映像・音声データが含まれていないため処理を続行できません。");
        return flvcode::kContentMismatch;
    }
    // The cut is a file of its own for later joins.
    s.joinMeta.reset();
    s.ReparseFlvData();
    return 0;
}

int CFlvFile::PlanExtract(unsigned int startMs, unsigned int endMs, CFlvCutPlan& plan) const
{
    const State& s = *m_state;
    State::CutRange cut;
    if (const int code = s.SelectCut(startMs, endMs, cut); code != 0) {
        return code;
    }
    plan = CFlvCutPlan{};
    plan.videoFrames = static_cast<int64_t>(cut.end[State::kVideoList] - cut.begin[State::kVideoList]);
    plan.audioFrames = static_cast<int64_t>(cut.end[State::kAudioList] - cut.begin[State::kAudioList]);
    plan.hasVideo = plan.videoFrames > 0;
    plan.hasAudio = plan.audioFrames > 0;
    // A cut with pictures starts at its key frame, and its sound within one sound tag of it;
    // a range that starts before the first picture starts with what comes first.
    const int64_t key = plan.hasVideo ? s.video[cut.begin[State::kVideoList]]->time : cut.firstMs;
    plan.startMs = key <= startMs ? key : cut.firstMs;
    plan.endMs = cut.endMs;
    plan.startsBeforeAskedTime = plan.startMs < startMs;
    plan.bytes = s.CutBytes(cut);
    return 0;
}

// ---- private operations -----------------------------------------------------------

int CFlvFile::State::SelectCut(uint32_t startMs, uint32_t endMs, CutRange& cut) const
{
    if (startMs > endMs) {
        errors.AddCheckError("開始時間が終了時間より後に指定されています。");
        return flvcode::kStartAfterEnd;
    }
    const int64_t start = startMs;
    // Every tag whose time starts before the end is kept; a range of no length is the
    // instant of its start, and holds the frame shown then.
    const int64_t stop = std::max<int64_t>(endMs, start + 1);
    cut = CutRange{};
    int64_t from = start;
    // Past the last picture the sound may go on: the cut then starts at the last picture's
    // key frame, as for any start inside a group of pictures, so that it still has pictures.
    int64_t videoStart = start;
    if (header->HasVideo() && !video.empty() && !audio.empty()) {
        const CFlvTag* lastPicture = video.back();
        const CFlvTag* lastSound = audio.back();
        if (lastPicture->time + std::max<int64_t>(lastPicture->duration, 1) <= start &&
            lastSound->time + std::max<int64_t>(lastSound->duration, 1) > start) {
            videoStart = lastPicture->time;
        }
    }
    // Only the streams the header announces take part (Open made it agree with the tags).
    if (header->HasVideo() &&
        RangeOfStream(video, videoStart, stop, true, cut.begin[kVideoList], cut.end[kVideoList])) {
        // The sound goes with the first picture, unless the range starts before it.
        from = std::min(start, video[cut.begin[kVideoList]]->time);
    }
    if (header->HasAudio()) {
        RangeOfStream(audio, from, stop, false, cut.begin[kAudioList], cut.end[kAudioList]);
    }
    bool any = false;
    for (int k : {kVideoList, kAudioList}) {
        const CFlvTagList& list = k == kVideoList ? video : audio;
        if (cut.begin[k] == cut.end[k]) {
            continue;
        }
        const CFlvTag* first = list[cut.begin[k]];
        const CFlvTag* last = list[cut.end[k] - 1];
        cut.firstMs = any ? std::min(cut.firstMs, first->time) : first->time;
        cut.endMs = any ? std::max(cut.endMs, last->time + last->duration) : last->time + last->duration;
        any = true;
    }
    if (!any) {
        errors.AddCheckError("指定された区間には映像・音声データがありません。");
        return flvcode::kSectionEmpty;
    }
    return 0;
}

bool CFlvFile::State::RangeOfStream(const CFlvTagList& frames, int64_t start, int64_t stop, bool fromKeyFrame,
                                    size_t& begin, size_t& end)
{
    begin = end = 0;
    if (frames.empty()) {
        return false;
    }
    // A stream that ends before the start, or begins at or after the end, has no part in it.
    const CFlvTag* last = frames.back();
    if (last->time + std::max<int64_t>(last->duration, 1) <= start || frames.front()->time >= stop) {
        return false;
    }
    // The frame that holds the start: for video the key frame at or before it, so that the
    // cut decodes from its first frame (the first key frame when none lies before it).
    size_t at = frames.size();
    size_t firstCandidate = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (fromKeyFrame && !IsKeyFrame(*frames[i])) {
            continue;
        }
        if (firstCandidate == frames.size()) {
            firstCandidate = i;
        }
        if (frames[i]->time > start) {
            break;
        }
        at = i;
    }
    if (at == frames.size()) {
        at = firstCandidate == frames.size() ? 0 : firstCandidate;
    }
    size_t e = at;
    while (e < frames.size() && frames[e]->time < stop) {
        ++e;
    }
    if (e == at) {
        return false;
    }
    begin = at;
    end = e;
    return true;
}

bool CFlvFile::State::IsKeyFrame(const CFlvTag& tag)
{
    return tag.IsKeyFrame();
}

CFlvMetaData::PictureSize CFlvFile::State::PictureSizeOf() const
{
    return [this](const CFlvTag& key, uint32_t& width, uint32_t& height) {
        size_t at = 0;
        while (at < working.size() && working[at] != &key) {
            ++at;
        }
        if (key.GetCodecId() == 7) {
            // H.264 frames carry no size: the sequence header in effect before the frame does.
            const auto config = AvcConfigBefore(at);
            if (!config) {
                return false;
            }
            width = config->width;
            height = config->height;
            return true;
        }
        CFlvTagBody body;
        const CFlvVideoData* v =
            at < working.size() && body.Load(key, working.SourceAt(at)) ? body.GetVideoData() : nullptr;
        if (!v || !v->GetPacket()) {
            return false;
        }
        width = static_cast<uint32_t>(v->GetPacket()->GetWidth());
        height = static_cast<uint32_t>(v->GetPacket()->GetHeight());
        return true;
    };
}

std::shared_ptr<const CFlvAvcConfig> CFlvFile::State::AvcConfigBefore(size_t at) const
{
    for (size_t i = std::min(at, working.size()); i-- > 0;) {
        const CFlvTag* t = working[i];
        if (t->GetTagType() == CFlvTag::kVideo && t->IsCodecConfig()) {
            return AvcConfigOf(store, working.RefAt(i));
        }
    }
    return nullptr;
}

template <typename Visit>
void CFlvFile::State::ForEachKept(const CutRange& cut, Visit&& visit) const
{
    // The frames of the ranges and, between the first and the last of them, the sequence
    // headers and end-of-sequence packets; before them the sequence headers that apply at
    // the start, so that the cut decodes from there. Frames before the starting key frame
    // refer to pictures that are not kept: they are left out, whatever the codec.
    size_t seen[2] = {0, 0};
    size_t firstPos = working.size();
    size_t lastPos = 0;
    for (size_t i = 0; i < working.size(); ++i) {
        const int k = FrameList(*working[i]);
        if (k < 0) {
            continue;
        }
        const size_t n = seen[k]++;
        if (n >= cut.begin[k] && n < cut.end[k]) {
            firstPos = std::min(firstPos, i);
            lastPos = i;
        }
    }
    if (firstPos == working.size()) {
        return;
    }
    for (Ref r : CodecConfigsBefore(firstPos)) {
        visit(r, firstPos);
    }
    seen[0] = seen[1] = 0;
    for (size_t i = 0; i <= lastPos; ++i) {
        const int k = FrameList(*working[i]);
        const size_t n = k >= 0 ? seen[k]++ : 0;
        if (i < firstPos) {
            continue;
        }
        if (k < 0 || (n >= cut.begin[k] && n < cut.end[k])) {
            visit(working.RefAt(i), i);
        }
    }
}

int CFlvFile::State::FrameList(const CFlvTag& tag)
{
    if (!tag.IsCodedFrame()) {
        return -1;
    }
    return tag.GetTagType() == CFlvTag::kVideo ? kVideoList : tag.GetTagType() == CFlvTag::kAudio ? kAudioList : -1;
}

void CFlvFile::State::KeepOnly(const CutRange& cut)
{
    // The lists by stream are made again from the cut; the kept list is sized once.
    video.Free();
    audio.Free();
    size_t count = 0;
    ForEachKept(cut, [&](Ref, size_t) { ++count; });
    std::vector<Ref> kept;
    kept.reserve(count);
    // Each part of a joined file that begins inside the cut still begins a part.
    // A part whose first tags were left out begins with its first kept tag.
    std::vector<size_t> parts{0};
    size_t nextPart = 0;
    size_t firstAt = 0;
    ForEachKept(cut, [&](Ref t, size_t at) {
        if (kept.empty()) {
            firstAt = at;
        }
        bool begins = false;
        while (nextPart < partStarts.size() && partStarts[nextPart] <= at) {
            begins = begins || partStarts[nextPart] > firstAt;
            ++nextPart;
        }
        if (begins && kept.size() > parts.back()) {
            parts.push_back(kept.size());
        }
        kept.push_back(t);
    });
    partStarts = std::move(parts);
    working.Refs() = std::move(kept);
    // A short cut of a long file gives the index of the rest back.
    store.Compact(working.Refs());
    ForgetCodecConfigSearch();
    header->SetStreams(cut.end[kAudioList] > cut.begin[kAudioList], cut.end[kVideoList] > cut.begin[kVideoList]);
}

uint64_t CFlvFile::State::CutBytes(const CutRange& cut) const
{
    // Header, the first PreviousTagSize, the metadata tag, then each tag and its size.
    uint64_t bytes = 9 + uint64_t{header->GetExtraLength()} + 4;
    size_t keyFrames = 0;
    ForEachKept(cut, [&](Ref r, size_t) {
        const CFlvTag& t = store[r];
        bytes += 11 + uint64_t{t.GetDataSize()} + 4;
        keyFrames += CFlvMetaData::IsSeekPoint(t) ? 1 : 0;
    });
    return bytes + CFlvMetaData::TagBytes(cut.end[kAudioList] > cut.begin[kAudioList],
                                          cut.end[kVideoList] > cut.begin[kVideoList], keyFrames);
}


void CFlvFile::State::ReparseFlvData()
{
    MakeFlvTagArrayOfEachType();
    RefreshTimeStamp();
    meta = std::make_unique<CFlvMetaData>();
    meta->Build(*header, audio, video, PictureSizeOf());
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
    rebuilt->BuildAppended(*meta, *header, audio, video, PictureSizeOf());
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
        int64_t first[2] = {0, 0};
        for (size_t i = b; i < e; ++i) {
            const int k = working[i]->GetTagType() == CFlvTag::kVideo ? 0 : 1;
            if (!found[k] && renumbered(working[i])) {
                found[k] = true;
                first[k] = working[i]->time;
            }
        }
        if (!found[0] && !found[1]) {
            continue;
        }
        const int64_t base = found[0] && found[1] ? std::min(first[0], first[1]) : found[0] ? first[0] : first[1];
        // The earliest picture of the part, from its start.
        int64_t lead = 0;
        bool anyPicture = false;
        for (size_t i = b; i < e; ++i) {
            if (renumbered(working[i]) && working[i]->GetTagType() == CFlvTag::kVideo) {
                const int64_t shown = working[i]->time - base + CompositionTime(*working[i]);
                lead = anyPicture ? std::min(lead, shown) : shown;
                anyPicture = true;
            }
        }
        int64_t start = decodeEnd;
        if (p > 0 && anyPicture) {
            start = std::max(start, presentationEnd - lead);
        }
        for (size_t i = b; i < e; ++i) {
            CFlvTag* t = working[i];
            if (!renumbered(t)) {
                continue;
            }
            const int64_t moved = t->time - base + start;
            // FLV stores 32 bits of milliseconds: past 49 days the stored time wraps, as
            // readers expect, while the times here go on.
            t->Renumber(moved);
            decodeEnd = std::max<int64_t>(decodeEnd, moved + t->duration);
            if (t->GetTagType() == CFlvTag::kVideo) {
                presentationEnd = std::max<int64_t>(presentationEnd, moved + CompositionTime(*t) + t->duration);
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
        int64_t next = 0;
        std::vector<CFlvTag*> trailing;
        auto place = [](CFlvTag* t, int64_t ms) { t->Renumber(ms); };
        for (size_t i = working.size(); i-- > 0;) {
            CFlvTag* t = working[i];
            if (t->GetTagType() != kind) {
                continue;
            }
            if (t->IsCodedFrame()) {
                next = t->time;
                if (!haveNext) {
                    for (CFlvTag* late : trailing) {
                        place(late, next);
                    }
                }
                haveNext = true;
                if (i < from) {
                    break;
                }
            } else if (haveNext) {
                place(t, next);
            } else {
                trailing.push_back(t);
            }
        }
    }
}

std::vector<CFlvTagStore::Ref> CFlvFile::State::CodecConfigsBefore(size_t first) const
{
    // The last sequence header of each kind before first, unless the range starting at
    // first has its own one before that kind's first frame.
    Ref found[2] = {CFlvTagStore::kNoTag, CFlvTagStore::kNoTag};
    size_t foundAt[2] = {0, 0};
    for (size_t i = 0; i < first && i < working.size(); ++i) {
        const CFlvTag* t = working[i];
        if (t->IsCodecConfig()) {
            const int k = t->GetTagType() == CFlvTag::kVideo ? 0 : 1;
            found[k] = working.RefAt(i);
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
            found[k] = CFlvTagStore::kNoTag;
        }
        settled[k] = true;
    }
    std::vector<Ref> configs;
    if (found[0] != CFlvTagStore::kNoTag && found[1] != CFlvTagStore::kNoTag && foundAt[1] < foundAt[0]) {
        std::swap(found[0], found[1]);
    }
    for (Ref r : found) {
        if (r != CFlvTagStore::kNoTag) {
            configs.push_back(r);
        }
    }
    return configs;
}

CFlvTagStore::Ref CFlvFile::State::FirstCodecConfig(uint8_t tagType) const
{
    const int k = tagType == CFlvTag::kVideo ? 0 : 1;
    if (configSearched[k] > working.size()) {
        ForgetCodecConfigSearch();
    }
    for (size_t& i = configSearched[k]; firstConfig[k] == CFlvTagStore::kNoTag && i < working.size(); ++i) {
        const CFlvTag* t = working[i];
        if (t->GetTagType() == tagType && t->IsCodecConfig()) {
            firstConfig[k] = working.RefAt(i);
        }
    }
    return firstConfig[k];
}

void CFlvFile::State::ForgetCodecConfigSearch() const
{
    firstConfig[0] = firstConfig[1] = CFlvTagStore::kNoTag;
    configSearched[0] = configSearched[1] = 0;
}

void CFlvFile::State::TakeTagsOf(State& other, std::vector<Ref>& refs)
{
    if (&other == this) {
        // A file joined to itself: its tags are copied, so that each part has its own times.
        refs = working.Refs();
        store.Take(store, refs);
        return;
    }
    // The other's lists go before this file's grow, so that the two are not all alive at
    // once: the peak of a join stays that of the two files' indexes.
    other.video.Free();
    other.audio.Free();
    refs = std::move(other.working.Refs());
    other.working.Free();
    store.Take(other.store, refs);
    other.partStarts = {0};
    other.ForgetCodecConfigSearch();
}

bool CFlvFile::State::CheckSameCodecConfig(const State& other)
{
    auto differs = [&](uint8_t kind) {
        const Ref a = FirstCodecConfig(kind);
        const Ref b = other.FirstCodecConfig(kind);
        if (a == CFlvTagStore::kNoTag && b == CFlvTagStore::kNoTag) {
            return false;
        }
        return a == CFlvTagStore::kNoTag || b == CFlvTagStore::kNoTag || !SameDecoding(store, a, other.store, b);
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
