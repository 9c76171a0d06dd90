#pragma once

#include "FlvErrorHandler.h"
#include "FlvHeader.h"
#include "FlvMetaData.h"
#include "FlvStream.h"
#include "FlvTag.h"
#include "Tagloom.h"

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

    void Use(const CFlvTag* tag) { Use(tag ? const_cast<CFlvReadStream*>(tag->GetPayloadSource()) : nullptr); }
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
    bool renumbered = false; // whether RefreshTimeStamp has run over the whole working list

    void MakeFlvTagArrayOfEachType();
    bool CheckContentValidity();
    static void CalculateFlvTagDuration(const std::vector<CFlvTag*>& tags);
    void ReparseFlvData();
    // After tags were appended to the working list of a file whose timestamps are already
    // renumbered: the same result as ReparseFlvData, in time of the appended tags only.
    void ReparseAppended(size_t firstAppended);
    void RefreshTimeStamp();
    unsigned GetFlvTagIndexFromPointer(const CFlvTag* tag) const;
    CFlvTag* FindIncludingFlvTag(uint32_t ms, bool inVideo, bool keyFramesOnly) const;

    // Whether path is a file that the working list reads payloads from.
    bool IsSourceFile(const std::wstring& path) const;
};
