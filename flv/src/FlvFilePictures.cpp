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
        const CFlvVideoData* data = tag->GetVideoData();
        const CFlvVideoPacket* packet = data ? data->GetPacket() : nullptr;
        if (packet == nullptr) {
            continue;   // the video header byte alone: nothing to decode
        }
        // The payload is the rest of the body, so the body ends where the payload ends.
        const CFlvRawData& payload = packet->GetPayload();
        const uint64_t end = payload.GetOffset() + payload.GetLength();
        if (end < tag->GetDataSize()) {
            continue;
        }
        CFlvVideoTagInfo info;
        info.timeMs = tag->time;
        info.bodySize = tag->GetDataSize();
        info.bodyOffset = end - info.bodySize;
        info.keyFrame = data->IsKeyFrame();
        tags.push_back(info);
    }
    return 0;
}
