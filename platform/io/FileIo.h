#pragma once

#include "base/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The one file I/O class pair of the platform layer: 64-bit positions, read-only inputs,
// buffered sequential output with back-patching of sizes.
namespace clipwerk::io {

// Lossless both ways for file names: bytes that are not UTF-8 travel as private code
// points (see OutputFile.h), so any name the shell can give is the name that is opened.
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
// A file name shown to people: stray bytes as U+FFFD, control characters as \xNN.
std::wstring ForDisplay(const std::wstring& name);
// A whole message shown to people: the same, but its line breaks stay.
std::wstring ForDisplayText(const std::wstring& text);

// Failures of an output's creation or final move, besides errno values.
inline constexpr int kOutputNotRegular = safeout::kOutputNotRegular;
inline constexpr int kOutputExists = safeout::kOutputExists;

// The last failure of an output file in this process (any thread): its name and code, so
// that the error box can say why the writer failed. TakeOutputFailure also forgets it.
struct COutputFailure {
    std::wstring path;
    int code = 0;
};
COutputFailure TakeOutputFailure();
// Whether outputs may replace an existing file under their name (default true; the command
// line without --force sets false, so that a file appearing during a run is never replaced).
// The FLV operations hand it on to the FLV library at the start of each run.
void SetOutputReplacing(bool replacing);
void ForgetOutputFailure();

// True when an output may take the place of what is at path: nothing, a regular file or a
// symbolic link to a regular file (never a device, FIFO, socket or folder, nor a link to one).
bool MayReplaceOutput(const std::wstring& path);

// Removes the temporary files that killed runs to the output path left beside it (no process
// holds them); returns how many. Every output's creation does so too; this is for a caller
// that says so.
int RemoveOutputLeftovers(const std::wstring& path);

// True when both paths name the same existing file (also through links or other spellings).
bool SameFile(const std::wstring& a, const std::wstring& b);

// A read-only input. A join may hold a thousand of them, so a reader gives its descriptor
// back to a small process-wide pool when others are read and takes it again, reopening
// the path, on its next read. The reopened file must be the one first opened (same device
// and inode); a file replaced meanwhile fails the read instead of giving another file's bytes.
class CFileReader {
public:
    // Readers that keep a descriptor at the same time; the least recently read one gives
    // its descriptor back when another needs one.
    static constexpr size_t kMaxOpenDescriptors = 8;

    CFileReader() = default;
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Opens read-only; returns 0 or an errno value.
    int Open(const std::wstring& path);
    void Close();
    // Open in the reader's sense: reads work, whether or not it holds a descriptor now.
    bool IsOpen() const { return m_open; }
    bool HoldsDescriptor() const { return m_fd >= 0; }
    int64_t Size() const { return m_size; }

    // Reads exactly size bytes at pos; false on a short read or an error.
    bool ReadAt(int64_t pos, void* buffer, size_t size) const;
    // Reads up to size bytes at pos; returns the count read, -1 on error.
    int64_t ReadSomeAt(int64_t pos, void* buffer, size_t size) const;
    // The first position at or after pos that may hold data other than zeros: past the
    // holes of a sparse file, pos itself where the system cannot tell. Size() at the end.
    int64_t NextDataAt(int64_t pos) const;
    int LastError() const { return m_lastError; }

    // Read calls (each a system read) made by every reader of the process, for tests and
    // benchmarks that show a parse is bounded by its file's size and not by its bytes.
    static uint64_t ReadCalls();
    // Descriptors the readers of the process hold right now.
    static size_t OpenDescriptors();

private:
    friend class CReaderPool;
    friend class CFileWriter;
    // The descriptor for one read, reopening the file if it was given back; -1 on failure.
    int Acquire() const;
    void Unpin() const;

    mutable int m_fd = -1;
    int64_t m_size = 0;
    bool m_open = false;
    std::string m_path;   // as the system spells it, for reopening
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    mutable int m_pins = 0;          // reads in progress; a pinned descriptor is never taken
    mutable uint64_t m_lastUse = 0;  // pool clock of the latest read
    mutable int m_lastError = 0;
};

// Whether the user asked the work on this thread to stop. Long reads (the index of a
// damaged file rebuilt from the whole movie) ask now and then; whoever runs the work sets
// the question for its thread, and without one the answer is no.
bool StopRequested();

class CStopCheckScope {
public:
    explicit CStopCheckScope(std::function<bool()> check);
    ~CStopCheckScope();
    CStopCheckScope(const CStopCheckScope&) = delete;
    CStopCheckScope& operator=(const CStopCheckScope&) = delete;

private:
    std::function<bool()> m_previous;
};

class CFileWriter {
public:
    CFileWriter() = default;
    ~CFileWriter();
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // Starts an output: its bytes go to a hidden temporary file beside path until Close.
    // Returns 0, an errno value, kOutputNotRegular (path is a device, FIFO, socket or
    // folder: refused and left alone).
    int Create(const std::wstring& path, safeout::Replace replace = safeout::Replace::AsProcess);
    // Flushes, closes and moves the file onto its name: the output is done. On the first
    // error met since Create (or here) the temporary file is removed instead and the name
    // keeps what it had. Returns 0, an errno value or kOutputExists (a file appeared under
    // the name meanwhile and is not replaced).
    int Close();
    // Drops the output: the temporary file is removed, the name keeps what it had. Also
    // what destruction without Close does.
    void Discard();
    bool IsOpen() const { return m_fd >= 0; }
    // The temporary files of killed runs to this name that Create removed.
    int LeftoversRemoved() const { return m_file.LeftoversRemoved(); }

    // Appends at the current end; false once any write failed (disk full, …).
    bool Write(const void* data, size_t size);
    // Appends size bytes of input at pos, copied by the kernel where the server can copy
    // (network file systems), else through a 1 MiB buffer, which is faster on local file
    // systems than the kernel's splice. False on a failure:
    // the writer's LastError() tells a failed write, else the input could not be read whole.
    // A copy that continues the one before it (same input, its next byte) joins it, so that
    // many small runs of an input become one kernel call: the joined copy is made at the next
    // call that is not such a copy (Write, WriteAt, Flush, ReadBackAt, Close) or once it holds
    // kMaxJoinedCopy bytes, and that call reports its failure as CopyFrom would have. So the
    // input must stay open until then. After an input that could not be read whole every call
    // fails and Close removes the output and returns EIO.
    bool CopyFrom(const CFileReader& input, int64_t pos, int64_t size);
    // Which way copies go: as the output's file system makes cheaper (Auto, the default), or
    // always one way, for tests that cover both on any machine. Outputs created afterwards.
    enum class CopyWay { Auto, Kernel, Buffer };
    static void SetCopyWay(CopyWay way);
    // The most bytes one joined copy gathers before it is made: a few milliseconds of the
    // kernel's time, so that a caller asking for a stop between copies is heard soon.
    static constexpr int64_t kMaxJoinedCopy = int64_t{32} << 20;
    // Overwrites bytes already written (size fields); does not move the append position.
    bool WriteAt(int64_t pos, const void* data, size_t size);
    int64_t Position() const { return m_written; }
    bool Flush();
    // Reads back up to size bytes already written at pos; the count read, -1 on error.
    int64_t ReadBackAt(int64_t pos, void* buffer, size_t size);
    int LastError() const { return m_lastError; }

private:
    int Fail(int error);
    bool Put(const uint8_t* data, size_t size, int64_t pos);
    // Makes the copy that CopyFrom calls have gathered; false as CopyFrom.
    bool CopyPending();
    bool Failed() const { return m_fd < 0 || m_lastError != 0 || m_inputFailed; }

    safeout::COutputFile m_file;
    std::wstring m_path;
    int m_fd = -1;
    int64_t m_written = 0;   // logical end: flushed bytes plus those in the buffer
    int64_t m_flushed = 0;
    std::vector<uint8_t> m_buffer;
    int m_lastError = 0;
    // The gathered copy: m_pendingBytes of m_pendingInput from m_pendingFrom, to be written at
    // m_flushed (the buffer is empty while it waits).
    const CFileReader* m_pendingInput = nullptr;
    int64_t m_pendingFrom = 0;
    int64_t m_pendingBytes = 0;
    bool m_inputFailed = false;   // a copy's input could not be read whole
    bool m_kernelCopy = true;     // whether copies ask the kernel first (see CopyFrom)
    std::vector<uint8_t> m_copyBuffer;
};

} // namespace clipwerk::io
