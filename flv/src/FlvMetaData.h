#pragma once

#include "FlvData.h"

#include <vector>

class CFlvHeader;
class CFlvTag;

// The values of the onMetaData tag, derived from the tags; written as a fresh script tag.
class CFlvMetaData : public CFlvData {
public:
    // Reads nothing: the metadata is always rebuilt from the tags.
    bool Load(CFlvReadStream& in, uint64_t end) override;
    // Writes the whole script tag and its trailing PreviousTagSize.
    bool Save(CFlvWriteStream& out) override;

    void Build(const CFlvHeader& header, const std::vector<CFlvTag*>& audio,
               const std::vector<CFlvTag*>& video);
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
};
