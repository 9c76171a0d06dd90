/*
 * Lists the working list's video tags in output order, replacing the caller's vector and reading
 * no payload.
 */
#include "FlvFileState.h"

int CFlvFile::GetVideoTags(std::vector<CFlvVideoTagInfo>& tags) const
{
    tags.clear();
    tags.reserve(m_state->video.size() + 1);
    for (const CFlvTag* tag : m_state->working) {
        if (tag->GetTagType() != CFlvTag::kVideo) {
            continue;
        }
        if (tag->IsHeaderOnlyVideo()) {
            continue;   // the video header byte alone: nothing to decode
        }
        CFlvVideoTagInfo info;
        info.timeMs = tag->time;
        info.bodySize = tag->GetDataSize();
        // The body follows the 11-byte tag header: a tag at 13 has its body at 24.
        info.bodyOffset = tag->GetPosition() + 11;
        info.keyFrame = tag->IsKeyFrame();
        tags.push_back(info);
    }
    return 0;
}
