#include "Tagloom.h"

#include "FlvTag.h"
#include "FlvVideoPacket.h"

int CFlvFile::GetVideoTags(std::vector<CFlvVideoTagInfo>& tags) const
{
    tags.clear();
    tags.reserve(GetVideoTagArray().size() + 1);
    for (const CFlvTag* tag : GetFlvTagArray()) {
        if (tag->GetTagType() != CFlvTag::kVideo) {
            continue;
        }
        if (tag->IsHeaderOnlyVideo()) {
            continue;   // the video header byte alone: nothing to decode
        }
        CFlvVideoTagInfo info;
        info.timeMs = tag->time;
        info.bodySize = tag->GetDataSize();
        info.bodyOffset = tag->GetPosition() + 11;
        info.keyFrame = tag->IsKeyFrame();
        tags.push_back(info);
    }
    return 0;
}
