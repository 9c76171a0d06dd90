#pragma once

#include "base/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CFlvWriteStream;

// A source file, opened read-only, read through one large buffer. Positions are 64-bit;
// seeking only moves the position, so payloads that follow each other in the file are
// read with few system calls however the tags are walked.
class CFlvReadStream {
public:
    CFlvReadStream() = default;
    CFlvReadStream(const CFlvReadStream&) = delete;
    CFlvReadStream& operator=(const CFlvReadStream&) = delete;
    ~CFlvReadStream();

    bool Open(const std::wstring& path);
    // Closes for good: no later read reopens the file.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Gives the descriptor and the read buffer back while keeping the position. The next
    // read reopens the file by its path, and only if it is still the same file (device,
    // inode); otherwise the read fails and WasReplaced() tells why. So a join of
    // any number of files holds one descriptor and one buffer, not one per file.
    void Park();
    // Parks only when more than a few sources hold a descriptor in this process: a single
    // file or a small join keeps its descriptor and buffer, as reading is fastest then.
    void ParkIfCrowded();
    // Whether the stream gives its descriptor back between uses (it may be open right now).
    bool IsParked() const { return m_parked; }
    bool WasReplaced() const { return m_replaced; }
    // While a hold is taken, the stream stays open between reads; the last Release parks
    // a stream that was parked before.
    void Hold() { ++m_holds; }
    void Release();
    bool IsHeld() const { return m_holds > 0; }

    // Moves to the end of the file (its size becomes the position).
    bool SeekEnd();
    bool Seek(uint64_t position);
    bool Tell(uint64_t& position) const;
    uint64_t Position() const { return m_pos; }

    // Reads up to n bytes; fewer at the end of the file or on an error (LastError).
    size_t Read(void* dst, size_t n);
    enum class CopyResult { Ok, ReadFailed, WriteFailed };
    // Copies length bytes from the current position to out.
    CopyResult CopyTo(CFlvWriteStream& out, uint64_t length);

    // errno of the last failed operation; 0 after a short read at the end of the file.
    int LastError() const { return m_error; }
    // Whether path names this open file (the same device and inode).
    bool IsSameFile(uint64_t device, uint64_t inode) const;

private:
    static constexpr size_t kBufferSize = 1 << 20;

    int m_fd = -1;
    std::string m_path;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    uint64_t m_pos = 0;
    std::unique_ptr<uint8_t[]> m_buf;
    uint64_t m_bufStart = 0;
    size_t m_bufLen = 0;
    int m_error = 0;
    int m_holds = 0;
    bool m_parked = false;
    bool m_replaced = false;

    // Opens m_path; false with m_error set on failure.
    bool OpenPath();
    void CloseDescriptor();
    // Reopens a parked stream; true when it is open afterwards.
    bool Reacquire();
    bool Fill();
    size_t Buffered() const;
};

// An output file written through one large buffer; Seek flushes, so fields written
// earlier can be patched. Once a write fails, every later write fails too.
class CFlvWriteStream {
public:
    CFlvWriteStream() = default;
    CFlvWriteStream(const CFlvWriteStream&) = delete;
    CFlvWriteStream& operator=(const CFlvWriteStream&) = delete;
    ~CFlvWriteStream();

    // Starts the output: written into a hidden temporary file beside path, which Close
    // moves onto path (see OutputFile.h). An existing path that is no regular file or
    // link is refused (LastError safeout::kOutputNotRegular).
    bool Create(const std::wstring& path);
    // Returns n, or 0 when the bytes could not be stored.
    size_t Write(const void* src, size_t n);
    bool Seek(uint64_t position);
    uint64_t Position() const { return m_pos + m_bufLen; }
    // Flushes, closes and puts the file under its name; false when any write failed or the
    // file could not be stored or put in place; nothing is then under the name but what
    // was there before.
    bool Close();
    // Drops the output: nothing reaches the name, a file there before stays as it was.
    void Discard();
    int LastError() const { return m_error; }

    // Free room at the end of the buffer (flushing it when full), for reading into it.
    uint8_t* Room(size_t& available);
    void Commit(size_t n) { m_bufLen += n; }

private:
    static constexpr size_t kBufferSize = 1 << 20;

    safeout::COutputFile m_file;
    int m_fd = -1;
    uint64_t m_pos = 0; // file position of the first buffered byte
    std::unique_ptr<uint8_t[]> m_buf;
    size_t m_bufLen = 0;
    int m_error = 0;
    bool m_failed = false;

    bool Flush();
    bool WriteAll(const uint8_t* p, size_t n, uint64_t at);
};

// Device and inode of an existing file; false when it does not exist or is no regular file.
bool FlvRegularFileIdentity(const std::wstring& path, uint64_t& device, uint64_t& inode);
