#pragma once

// How every output of the program reaches the disk, and how file names travel as wide
// strings. Standard library and POSIX only: the FLV library and the program's own file
// layer both build this one file, so there is a single way of writing outputs.
//
// An output is written into a hidden temporary file beside it, created exclusively, and
// moved onto its name only by Commit. Anything else (an error, Discard, destruction without
// Commit) removes the temporary file and leaves whatever was under the output name as it
// was. Commit replaces only what was under the name when the output was created (a regular
// file, or a symbolic link to a regular file, which is replaced as a link: its target is
// never written); a file that appeared meanwhile is never replaced, so two runs to one name
// cannot mix. An existing name that is no regular file (a device, a FIFO, a socket, a
// folder, or a link to one of them or to nothing) is refused and never removed.
//
// The folder is opened once, at Create, and the temporary file is made, moved and removed
// relative to it: a folder renamed during the run receives the output under its new name
// and keeps no temporary file.
//
// A replaced file's permission bits (and its group, where the user may set it) pass to the
// new file; only a file of another user, or a link, cannot make the new one more open than
// a new file would be. A new name gets 0666 less the umask.
//
// Durability. When Commit replaces a file, the new file's data is on the disk (fdatasync)
// before the old name is given up, and the folder is synced once the old file is gone: after
// a power cut at any moment the name holds the old file or the whole new one, never an empty
// or partial file. A new name is not synced: after a power cut soon after the run it may be
// missing or shorter, but nothing that existed before is lost.
//
// While its run lives, each temporary file is locked (flock). A run killed outright leaves
// its temporary file behind; the next Create of the same name removes those no process holds.

#include <cstdint>
#include <functional>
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
// A name for a person to read, never for I/O: escaped bytes shown as U+FFFD, and every
// control character (U+0000 to U+001F, U+007F to U+009F, the newline too) as \xNN with
// two lower-case hex digits, so a name cannot move the cursor, recolour or clear a
// terminal, nor break a message into false lines.
std::wstring ForDisplay(std::wstring_view name);
// A whole message for a person to read: as ForDisplay, but its line breaks stay (a name in
// it that was not passed through ForDisplay can still not steer the terminal).
std::wstring ForDisplayText(std::wstring_view text);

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

// True when an output may take the place of what is at target: nothing, a regular file, or
// a symbolic link to a regular file.
bool MayReplace(const std::string& target);

// The steps of Commit that reach the disk, in the order they happen.
enum class CommitStep {
    DataSync,          // the temporary file's data synced (a replacement only)
    Exchange,          // the temporary file and the old one swapped names
    Rename,            // the temporary file renamed over the old one (no swap on this system)
    RenameNoReplace,   // the temporary file moved onto a name that held nothing
    FolderSync,        // the folder synced (a replacement only)
};
// Sees every step of every Commit of the process (tests); empty for none.
void SetCommitObserver(std::function<void(CommitStep)> observer);

class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Checks the output name, removes the leftovers of killed runs to it and creates the
    // temporary file. Returns 0, an errno value or one of the codes above.
    int Create(const std::wstring& path, Replace replace = Replace::AsProcess);
    bool IsOpen() const { return m_fd >= 0; }
    // The temporary file's descriptor, open for reading and writing; valid until Commit or
    // Discard.
    int Descriptor() const { return m_fd; }
    // The temporary files of killed runs to this name that the last Create removed.
    int LeftoversRemoved() const { return m_leftoversRemoved; }

    // Closes the temporary file and moves it onto the output name. On any failure the
    // temporary file is removed and the output name keeps what it had. Returns 0 or a code.
    int Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    int OpenFolder(const std::string& target);
    int MakeTemporary();
    void TakeOverOwnership();
    int MoveIntoPlace();
    void CloseAll();

    int m_fd = -1;
    int m_lockFd = -1;         // the same open file, so the lock outlives the checked close
    int m_dirFd = -1;          // the output's folder, as it was at Create
    bool m_dirReadable = false;   // opened for reading, so it can be listed and synced
    std::string m_name;        // the output's name in its folder
    std::string m_temp;        // the temporary file's name in the folder
    bool m_hadEntry = false;   // something was under the name at Create
    bool m_ownEntry = false;   // and it was a regular file of this user
    dev_t m_device = 0;        // what it was, so that only it is replaced
    ino_t m_inode = 0;
    mode_t m_oldMode = 0;      // its permission bits (of the target, for a link)
    gid_t m_oldGroup = 0;
    int m_leftoversRemoved = 0;
};

// The temporary files of the output target that no process holds (left by runs that were
// killed) are removed; returns how many. The next Create does the same by itself; this is
// for callers that want to say so before the run.
int RemoveLeftovers(const std::string& target);

// The name of the temporary file for an output: ".NAME.clipwerk-" in the same folder, the
// random part appended by Create. Exposed for tests and for clean-up tools.
std::string TempPrefixFor(const std::string& target);

// A text (English) for a failure code of Create or Commit, for detail lines.
std::string OutputErrorText(int code);

} // namespace safeout
