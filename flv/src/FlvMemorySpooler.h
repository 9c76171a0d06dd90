#pragma once

#include "FlvErrorHandler.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CFlvWriteStream;

// The bytes of a tag body being built, as a list of chunks written out in order.
class CFlvMemorySpooler : public CFlvErrorHandler {
public:
    // Takes ownership of bytes.
    void AddChunk(std::unique_ptr<uint8_t[]> bytes, size_t length);
    // Copies length bytes into a new chunk.
    void AddCopy(const void* bytes, size_t length);
    size_t GetTotalSize() const;
    bool WriteTo(CFlvWriteStream& out);

private:
    std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> m_chunks;
};
