#include "FlvFileState.h"

#include <algorithm>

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
    if (checkFormat && !s.meta->CheckJoinable(*o.meta)) {
        s.errors.AddCheckError("FLVファイルのフォーマットが異なるため結合できません。", s.meta.get());
        return 9021;
    }
    // The other file keeps owning its tags; it has to outlive the save of this one.
    const std::vector<CFlvTag*> appended = o.working; // a copy, in case other == this
    const size_t firstAppended = s.working.size();
    s.working.insert(s.working.end(), appended.begin(), appended.end());
    s.ReparseAppended(firstAppended);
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
    // 7. The tags outside stay owned; an end before the start keeps nothing.
    std::vector<CFlvTag*> kept;
    if (first <= last) {
        kept.assign(s.working.begin() + first, s.working.begin() + last + 1);
    }
    s.working = std::move(kept);
    // 8. The per-kind lists still describe the uncut file; the check needs the cut ones.
    s.MakeFlvTagArrayOfEachType();
    if (!s.CheckContentValidity()) {
        s.errors.AddCheckError("切り取ったFLVデータに映像・音声データが含まれていないため処理を続行できません。");
        return 9014;
    }
    // 9.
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

void CFlvFile::State::ReparseAppended(size_t firstAppended)
{
    // Renumbering again what is already renumbered changes nothing, so a join of many files
    // only needs to number each appended file after the tags before it.
    const bool hasAudio = header->HasAudio() && !audio.empty();
    const bool hasVideo = header->HasVideo() && !video.empty();
    if (!renumbered || (header->HasAudio() && !hasAudio) || (header->HasVideo() && !hasVideo)) {
        ReparseFlvData();
        return;
    }
    const size_t firstAudio = audio.size();
    const size_t firstVideo = video.size();
    for (size_t i = firstAppended; i < working.size(); ++i) {
        CFlvTag* t = working[i];
        if (t->GetTagType() == CFlvTag::kAudio) {
            audio.push_back(t);
        } else if (t->GetTagType() == CFlvTag::kVideo) {
            video.push_back(t);
        }
    }
    auto renumber = [](const std::vector<CFlvTag*>& tags, size_t from) {
        uint32_t t = tags[from - 1]->GetTimeStamp() + tags[from - 1]->duration;
        for (size_t i = from; i < tags.size(); ++i) {
            tags[i]->SetTimeStamp(t);
            t += tags[i]->duration;
        }
    };
    if (hasAudio) {
        renumber(audio, firstAudio);
    }
    if (hasVideo) {
        renumber(video, firstVideo);
    }
    auto rebuilt = std::make_unique<CFlvMetaData>();
    rebuilt->BuildAppended(*meta, *header, audio, video);
    meta = std::move(rebuilt);
}

void CFlvFile::State::RefreshTimeStamp()
{
    const bool hasAudio = header->HasAudio() && !audio.empty();
    const bool hasVideo = header->HasVideo() && !video.empty();
    uint32_t audioStart = 0;
    uint32_t videoStart = 0;
    // The earlier stream starts at 0, the later keeps its offset.
    if (hasAudio && hasVideo) {
        const uint32_t fa = audio.front()->GetTimeStamp();
        const uint32_t fv = video.front()->GetTimeStamp();
        audioStart = fa >= fv ? fa - fv : 0;
        videoStart = fv >= fa ? fv - fa : 0;
    }
    auto renumber = [](const std::vector<CFlvTag*>& tags, uint32_t t) {
        for (CFlvTag* tag : tags) {
            tag->SetTimeStamp(t);
            t += tag->duration;
        }
    };
    if (hasAudio) {
        renumber(audio, audioStart);
    }
    if (hasVideo) {
        renumber(video, videoStart);
    }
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
