#include "FlvMetaData.h"

#include "FlvBytes.h"
#include "FlvHeader.h"
#include "FlvMemorySpooler.h"
#include "FlvStream.h"
#include "FlvTag.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Span of a stream in milliseconds: first to last timestamp plus the last tag's duration.
uint32_t StreamDuration(const std::vector<CFlvTag*>& tags)
{
    return tags.back()->GetTimeStamp() - tags.front()->GetTimeStamp() + tags.back()->duration;
}

// Bits of all bodies, including each body's one-byte audio or video header.
double StreamBits(const std::vector<CFlvTag*>& tags)
{
    uint64_t bytes = 0;
    for (const CFlvTag* t : tags) {
        bytes += t->GetDataSize();
    }
    return 8.0 * static_cast<double>(bytes);
}

double RoundHalfAway(double x)
{
    return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
}

void AddString(CFlvMemorySpooler& spool, const char* text)
{
    const size_t n = std::strlen(text);
    uint8_t len[2];
    flvbytes::PutBE16(len, static_cast<uint32_t>(n));
    spool.AddCopy(len, 2);
    spool.AddCopy(text, n);
}

void AddNumber(CFlvMemorySpooler& spool, const char* name, double value)
{
    AddString(spool, name);
    const uint8_t marker = 0x00; // AMF0 number
    spool.AddCopy(&marker, 1);
    uint8_t bytes[8];
    flvbytes::PutBE64(bytes, std::bit_cast<uint64_t>(value));
    spool.AddCopy(bytes, 8);
}

} // namespace

bool CFlvMetaData::Load(CFlvReadStream&, uint64_t)
{
    return true;
}

void CFlvMetaData::Build(const CFlvHeader& header, const std::vector<CFlvTag*>& audio,
                         const std::vector<CFlvTag*>& video)
{
    m_header = &header;
    uint32_t audioMs = 0;
    uint32_t videoMs = 0;
    if (header.HasAudio() && !audio.empty()) {
        const uint8_t b = audio.front()->GetAudioData()->GetHeader();
        audioCodecId = b >> 4;
        soundRate = (b >> 2) & 3;
        soundSize = (b >> 1) & 1;
        soundType = b & 1;
        width = 320;
        height = 240;
    }
    if (header.HasVideo()) {
        for (const CFlvTag* t : video) {
            const CFlvVideoData* v = t->GetVideoData();
            if (v->IsKeyFrame()) {
                videoCodecId = static_cast<uint8_t>(v->GetCodecId());
                width = static_cast<uint32_t>(v->GetPacket()->GetWidth());
                height = static_cast<uint32_t>(v->GetPacket()->GetHeight());
                break;
            }
        }
    }
    if (header.HasAudio() && !audio.empty()) {
        audioMs = StreamDuration(audio);
        audioDataRate = (StreamBits(audio) / 1000.0) / (audioMs / 1000.0);
    }
    if (header.HasVideo() && !video.empty()) {
        videoMs = StreamDuration(video);
        videoDataRate = (StreamBits(video) / 1000.0) / (videoMs / 1000.0);
        frameRate = static_cast<double>(video.size()) / (videoMs / 1000.0);
    }
    duration = std::max(audioMs, videoMs) / 1000.0;
}

bool CFlvMetaData::CheckJoinable(const CFlvMetaData& o)
{
    const char* difference = nullptr;
    if (soundType != o.soundType) {
        difference = "音声のステレオ/モノが異なります。";
    } else if (soundSize != o.soundSize) {
        difference = "音声の8Bit/16Bitが異なります。";
    } else if (RoundHalfAway(frameRate) != RoundHalfAway(o.frameRate)) {
        difference = "映像のフレームレートが異なります。";
    } else if (audioCodecId != o.audioCodecId) {
        difference = "音声データのコーデックが異なります。";
    } else if (videoCodecId != o.videoCodecId) {
        difference = "映像データのコーデックが異なります。";
    } else if (height != o.height) {
        difference = "映像データの高さが異なります。";
    } else if (width != o.width) {
        difference = "映像データの幅が異なります。";
    }
    if (difference) {
        AddCheckError(difference);
        return false;
    }
    return true;
}

bool CFlvMetaData::Save(CFlvWriteStream& out)
{
    const bool hasAudio = m_header && m_header->HasAudio();
    const bool hasVideo = m_header && m_header->HasVideo();

    CFlvMemorySpooler spool;
    const uint8_t stringMarker = 0x02;
    spool.AddCopy(&stringMarker, 1);
    AddString(spool, "onMetaData");
    // ECMA array; its count is always 8, also when a stream's properties are left out.
    const uint8_t array[5] = {0x08, 0, 0, 0, 8};
    spool.AddCopy(array, sizeof array);
    if (hasAudio) {
        AddNumber(spool, "audiocodecid", audioCodecId);
        AddNumber(spool, "audiodatarate", audioDataRate);
    }
    if (hasVideo) {
        AddNumber(spool, "videocodecid", videoCodecId);
        AddNumber(spool, "framerate", frameRate);
        AddNumber(spool, "videodatarate", videoDataRate);
    }
    AddNumber(spool, "height", static_cast<double>(height));
    AddNumber(spool, "width", static_cast<double>(width));
    AddNumber(spool, "duration", duration);
    const uint8_t objectEnd[3] = {0x00, 0x00, 0x09};
    spool.AddCopy(objectEnd, sizeof objectEnd);

    const auto total = static_cast<uint32_t>(spool.GetTotalSize());
    uint8_t tagHeader[11] = {};
    tagHeader[0] = 18;
    flvbytes::PutBE24(tagHeader + 1, total);
    if (out.Write(tagHeader, sizeof tagHeader) != sizeof tagHeader) {
        AddSystemError("メタデータのFLVタグヘッダ出力時にエラーが発生しました。", out.LastError());
        return false;
    }
    if (!spool.WriteTo(out)) {
        AddCheckError("メタデータのFLVスクリプトデータ出力時にエラーが発生しました。", &spool);
        return false;
    }
    uint8_t previous[4];
    flvbytes::PutBE32(previous, total + 11);
    if (out.Write(previous, sizeof previous) != sizeof previous) {
        AddSystemError("メタデータのPreviousTagSize出力時にエラーが発生しました。", out.LastError());
        return false;
    }
    return true;
}
