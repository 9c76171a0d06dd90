#pragma once

#include "FlvErrorHandler.h"

#include <cstdint>

class CFlvReadStream;
class CFlvWriteStream;

// A part of the FLV tree that can be read from and written to a stream.
class CFlvData : public CFlvErrorHandler {
public:
    ~CFlvData() override;
    // Reads this object from the current position. end is the position where the
    // enclosing body ends (for the header and tags: the end of the file); nothing is read
    // past it.
    virtual bool Load(CFlvReadStream& in, uint64_t end) = 0;
    virtual bool Save(CFlvWriteStream& out) = 0;
};

// A payload left in its source file: (source, offset, length), copied when written.
class CFlvRawData : public CFlvData {
public:
    void Set(CFlvReadStream* source, uint64_t offset, uint64_t length)
    {
        m_source = source;
        m_offset = offset;
        m_length = length;
    }

    bool Load(CFlvReadStream& in, uint64_t end) override;
    bool Save(CFlvWriteStream& out) override;
    // Reads exactly length bytes from the start of the record into buffer.
    bool ReadData(uint64_t length, uint8_t* buffer);
    // Like Save; tells a failed write apart from a failed read. Entries as for Save.
    enum class Outcome { Ok, ReadFailed, WriteFailed };
    Outcome CopyTo(CFlvWriteStream& out);

    uint64_t GetOffset() const { return m_offset; }
    uint64_t GetLength() const { return m_length; }
    CFlvReadStream* GetSource() const { return m_source; }

private:
    CFlvReadStream* m_source = nullptr; // borrowed: the owning file keeps it (open or parked)
    uint64_t m_offset = 0;
    uint64_t m_length = 0;

    // A failed read's entry, after one that says so when the source was replaced.
    void AddReadError(const char* message);
};

// Reads n bytes but none past end; returns how many were read.
size_t FlvReadWithin(CFlvReadStream& in, void* dst, size_t n, uint64_t end);
