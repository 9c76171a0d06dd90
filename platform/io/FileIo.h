#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The one file I/O class pair of the platform layer: 64-bit positions, read-only inputs,
// buffered sequential output with back-patching of sizes.
namespace clipwerk::io {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

// True when both paths name the same existing file (also through links or other spellings).
bool SameFile(const std::wstring& a, const std::wstring& b);

class CFileReader {
public:
    CFileReader() = default;
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Opens read-only; returns 0 or an errno value.
    int Open(const std::wstring& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int64_t Size() const { return m_size; }

    // Reads exactly size bytes at pos; false on a short read or an error.
    bool ReadAt(int64_t pos, void* buffer, size_t size) const;
    // Reads up to size bytes at pos; returns the count read, -1 on error.
    int64_t ReadSomeAt(int64_t pos, void* buffer, size_t size) const;
    int LastError() const { return m_lastError; }
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    int64_t m_size = 0;
    mutable int m_lastError = 0;
};

class CFileWriter {
public:
    CFileWriter() = default;
    ~CFileWriter();
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // Creates or truncates the file for writing; returns 0 or an errno value.
    int Create(const std::wstring& path);
    // Flushes and closes; returns 0 or the first errno value met since Create.
    int Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Appends at the current end; false once any write failed (disk full, …).
    bool Write(const void* data, size_t size);
    // Overwrites bytes already written (size fields); does not move the append position.
    bool WriteAt(int64_t pos, const void* data, size_t size);
    int64_t Position() const { return m_written; }
    bool Flush();
    int LastError() const { return m_lastError; }

private:
    int m_fd = -1;
    int64_t m_written = 0;   // logical end: flushed bytes plus those in the buffer
    int64_t m_flushed = 0;
    std::vector<uint8_t> m_buffer;
    int m_lastError = 0;
};

} // namespace clipwerk::io
