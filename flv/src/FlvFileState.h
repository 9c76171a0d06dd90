#pragma once

#include "FlvErrorHandler.h"
#include "FlvHeader.h"
#include "FlvMetaData.h"
#include "FlvStream.h"
#include "FlvTag.h"
#include "Tagloom.h"

#include <memory>
#include <vector>

// Everything a CFlvFile holds, and its private operations.
struct __attribute__((visibility("hidden"))) CFlvFile::State {
    CFlvErrorHandler errors;
    CFlvReadStream source;
    std::unique_ptr<CFlvHeader> header;
    std::vector<CFlvTag*> working;                // output order; may point into other files
    std::vector<std::unique_ptr<CFlvTag>> owned;  // every tag this file loaded
    std::vector<CFlvTag*> video;
    std::vector<CFlvTag*> audio;
    std::unique_ptr<CFlvMetaData> meta;
    // After a join: the metadata of this file before it, which later joins compare with.
    std::unique_ptr<CFlvMetaData> joinMeta;
    // Where each joined file begins in the working list (the first part at 0): every part
    // is shifted as a whole, so its own offset between sound and picture is kept.
    std::vector<size_t> partStarts{0};

    void DropTrailingEndOfSequence();
    void LinkAvcConfigs();
    void MakeFlvTagArrayOfEachType();
    bool CheckContentValidity();
    static void CalculateFlvTagDuration(const std::vector<CFlvTag*>& tags);
    void ReparseFlvData();
    void RefreshTimeStamp();
    unsigned GetFlvTagIndexFromPointer(const CFlvTag* tag) const;
    CFlvTag* FindIncludingFlvTag(uint32_t ms, bool inVideo, bool keyFramesOnly) const;
    // The sequence headers that apply to the tags from index first on, in file order.
    std::vector<CFlvTag*> CodecConfigsBefore(size_t first) const;
    // The first sequence header of a kind (TagType) in the working list, or null.
    const CFlvTag* FirstCodecConfig(uint8_t tagType) const;
    // Whether another file's sequence headers equal these; the difference is added.
    bool CheckSameCodecConfig(const State& other);

    // Whether path is a file that the working list reads payloads from.
    bool IsSourceFile(const std::wstring& path) const;
};
