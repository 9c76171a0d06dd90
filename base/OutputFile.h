#pragma once

// How every output of the program reaches the disk, and how file names travel as wide
// strings. Standard library and POSIX only: the FLV library and the program's own file
// layer both build this one file, so there is a single way of writing outputs.
//
// An output is written into a hidden temporary file beside it, created exclusively, and
// moved onto its name only by Commit. Anything else (an error, Discard, destruction without
// Commit) removes the temporary file and leaves whatever was under the output name as it
// was. Commit replaces only what was under the name when the output was created (a regular
// file or a symbolic link, which is replaced as a link); a file that appeared meanwhile is
// never replaced, so two runs to one name cannot mix. An existing name that is no regular
// file or link (a device, a FIFO, a socket, a folder) is refused and never removed.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace safeout {

// Linux file names are bytes. Bytes that are not part of valid UTF-8 map one to one onto
// the private code points kEscapeBase + byte (0x80 to 0xFF) and back, so every byte
// sequence survives the round trip; valid UTF-8 that would decode to such a code point is
// escaped byte by byte as well, so the mapping stays one to one.
inline constexpr char32_t kEscapeBase = 0x10EF00;
std::wstring BytesToWide(std::string_view bytes);
std::string WideToBytes(std::wstring_view wide);
// The text for a person to read: escaped bytes shown as U+FFFD. Never for I/O.
std::wstring ForDisplay(std::wstring_view wide);

// Create and Commit failures beyond errno values.
inline constexpr int kOutputNotRegular = 0x10001;   // the name is a device, FIFO, socket or folder
inline constexpr int kOutputExists = 0x10002;       // a file appeared under the name during the run

// Whether outputs of this process may replace what is under their name (the default: yes,
// the entry found there at Create). With false an existing name is refused at Create
// (kOutputExists) and Commit never replaces anything. Process-wide.
void SetReplacing(bool replacing);
bool IsReplacing();

// Whether one output follows the process's setting or always replaces (a program's own
// settings file, which is no output the user named).
enum class Replace { AsProcess, Always };

class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Checks the output name and creates the temporary file (mode 0666 less the umask).
    // Returns 0, an errno value or one of the codes above.
    int Create(const std::wstring& path, Replace replace = Replace::AsProcess);
    bool IsOpen() const { return m_fd >= 0; }
    // The temporary file's descriptor, open for reading and writing; valid until Commit or
    // Discard.
    int Descriptor() const { return m_fd; }

    // Closes the temporary file and moves it onto the output name. On any failure the
    // temporary file is removed and the output name keeps what it had. Returns 0 or a code.
    int Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    int MoveIntoPlace();

    int m_fd = -1;
    std::string m_target;
    std::string m_temp;
    bool m_hadEntry = false;   // something was under the name at Create
    dev_t m_device = 0;        // and what it was, so that only it is replaced
    ino_t m_inode = 0;
};

// The name of the temporary file for an output: ".NAME.clipwerk-" in the same folder, the
// random part appended by Create. Exposed for tests and for clean-up tools.
std::string TempPrefixFor(const std::string& target);

// A text (English) for a failure code of Create or Commit, for detail lines.
std::string OutputErrorText(int code);

} // namespace safeout
