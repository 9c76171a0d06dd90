#include "OutputFile.h"

#include <atomic>
#include <dirent.h>
#include <mutex>
#include <sys/file.h>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safeout {

namespace {
constexpr wchar_t kReplacement = 0xFFFD;
constexpr size_t kNameMax = 255;   // bytes of one path component
constexpr char kTempTag[] = ".clipwerk-";
constexpr int kRandomChars = 6;

bool IsEscape(char32_t cp)
{
    return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF;
}

// Length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The code point of the valid sequence at i, or -1 (with its length in len).
long DecodeAt(std::string_view bytes, size_t i, int& len)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    len = SequenceLength(lead);
    if (len == 0 || i + static_cast<size_t>(len) > bytes.size()) {
        return -1;
    }
    if (len == 1) {
        return lead;
    }
    char32_t cp = lead & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || IsEscape(cp)) {
        return -1;
    }
    return static_cast<long>(cp);
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string RandomPart()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[kRandomChars] = {};
    if (getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
        // Without entropy the exclusive creation still keeps names apart; only retries grow.
        static unsigned counter = 0;
        const unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761u + ++counter;
        for (int k = 0; k < kRandomChars; ++k) {
            raw[k] = static_cast<unsigned char>(seed >> (k * 5));
        }
    }
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(kAlphabet[c % (sizeof kAlphabet - 1)]);
    }
    return out;
}


bool IsRandomPart(std::string_view part)
{
    if (part.size() != static_cast<size_t>(kRandomChars)) {
        return false;
    }
    for (char c : part) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

// ".NAME.clipwerk-" for a name in its folder.
std::string NamePrefix(std::string name)
{
    const size_t room = kNameMax - 1 - (sizeof kTempTag - 1) - kRandomChars;
    if (name.size() > room) {
        name.resize(room);   // a long name still gets a temporary file in its folder
    }
    return "." + name + kTempTag;
}

// The rule for what an output may replace. entry is what is under the name, target what a
// link there leads to (entry itself otherwise). Returns 0 when that may be replaced, the
// errno value of the look-up (ENOENT: nothing there) or kOutputNotRegular.
int Inspect(int dirFd, const char* name, struct stat& entry, struct stat& target)
{
    if (fstatat(dirFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    target = entry;
    if (S_ISLNK(entry.st_mode) && fstatat(dirFd, name, &target, 0) != 0) {
        return kOutputNotRegular;   // a link to nothing, a loop, or a target out of reach
    }
    return S_ISREG(target.st_mode) ? 0 : kOutputNotRegular;
}

std::mutex g_observerMutex;
std::function<void(CommitStep)> g_observer;

void Notify(CommitStep step)
{
    std::function<void(CommitStep)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) {
        observer(step);
    }
}

// A file system that cannot sync (EINVAL) has nothing better to offer; that is no failure.
int SyncData(int fd)
{
    if (fdatasync(fd) != 0 && errno != EINVAL) {
        return errno;
    }
    Notify(CommitStep::DataSync);
    return 0;
}

void SyncFolder(int dirFd, bool readable)
{
    // Best effort: the new file is in place and its data on the disk already; a folder that
    // cannot be synced (opened for search only, or EIO) cannot make the run undone.
    if (readable && fsync(dirFd) == 0) {
        Notify(CommitStep::FolderSync);
    }
}

// Moves from onto an absent name only; EEXIST when something is there.
int RenameNoReplace(int dirFd, const char* from, const char* to)
{
    if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) {
        Notify(CommitStep::RenameNoReplace);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // A file system without the flag: a hard link is just as exclusive.
    if (linkat(dirFd, from, dirFd, to, 0) == 0) {
        unlinkat(dirFd, from, 0);
        Notify(CommitStep::RenameNoReplace);
        return 0;
    }
    return errno;
}

// Removes the temporary file name when no process holds its lock: the run that made it was
// killed. The name must still lead to the file that was locked, so nothing else goes.
bool RemoveIfUnheld(int dirFd, const std::string& name)
{
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat locked {};
    struct stat named {};
    bool removed = false;
    if (fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
        removed = unlinkat(dirFd, name.c_str(), 0) == 0;
    }
    close(fd);
    return removed;
}

int RemoveLeftoversIn(int dirFd, const std::string& name)
{
    const std::string prefix = NamePrefix(name);
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return 0;
    }
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(dir)) {
        const std::string_view entry = e->d_name;
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
            IsRandomPart(entry.substr(prefix.size()))) {
            candidates.emplace_back(entry);
        }
    }
    closedir(dir);
    int removed = 0;
    for (const std::string& candidate : candidates) {
        removed += RemoveIfUnheld(dirFd, candidate) ? 1 : 0;
    }
    return removed;
}

// The folder of target and the name in it.
std::pair<std::string, std::string> SplitTarget(const std::string& target)
{
    const auto slash = target.rfind('/');
    if (slash == std::string::npos) {
        return {".", target};
    }
    return {slash == 0 ? std::string("/") : target.substr(0, slash), target.substr(slash + 1)};
}

// The folder for the *at calls: opened for reading where possible (to list and sync it),
// else for search only (a folder the user may write but not list).
int OpenFolderOf(const std::string& folder, bool& readable)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}
} // namespace

std::wstring BytesToWide(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        int len = 0;
        const long cp = DecodeAt(bytes, i, len);
        if (cp < 0) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // Only bytes 0x80 to 0xFF can be out of place; ASCII is always valid.
            out.push_back(static_cast<wchar_t>(kEscapeBase + b));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string WideToBytes(std::wstring_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        auto cp = static_cast<char32_t>(w);
        if (IsEscape(cp)) {
            out.push_back(static_cast<char>(cp - kEscapeBase));
            continue;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}


namespace {
void AppendShown(std::wstring& out, wchar_t w, bool keepLineBreaks)
{
    const auto cp = static_cast<char32_t>(w);
    if (IsEscape(cp)) {
        out.push_back(kReplacement);
        return;
    }
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (!control || (keepLineBreaks && cp == U'\n')) {
        out.push_back(w);
        return;
    }
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    out += L"\\x";
    out.push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
}

std::wstring Shown(std::wstring_view wide, bool keepLineBreaks)
{
    std::wstring out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        AppendShown(out, w, keepLineBreaks);
    }
    return out;
}
} // namespace

std::wstring ForDisplay(std::wstring_view name)
{
    return Shown(name, false);
}

std::wstring ForDisplayText(std::wstring_view text)
{
    return Shown(text, true);
}

std::string TempPrefixFor(const std::string& target)
{
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + NamePrefix(slash == std::string::npos ? target : target.substr(slash + 1));
}

std::string OutputErrorText(int code)
{
    switch (code) {
    case 0:
        return {};
    case kOutputNotRegular:
        return "the output is not a regular file";
    case kOutputExists:
    case EEXIST:
        return "the output exists";
    default:
        return std::strerror(code);
    }
}

namespace {
std::atomic<bool> g_replacing{true};
} // namespace

void SetReplacing(bool replacing)
{
    g_replacing = replacing;
}

bool IsReplacing()
{
    return g_replacing;
}

bool MayReplace(const std::string& target)
{
    struct stat entry {};
    struct stat pointed {};
    const int state = target.empty() ? ENOENT : Inspect(AT_FDCWD, target.c_str(), entry, pointed);
    return state == 0 || state == ENOENT;
}

void SetCommitObserver(std::function<void(CommitStep)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

int RemoveLeftovers(const std::string& target)
{
    if (target.empty() || target.back() == '/') {
        return 0;
    }
    const auto [folder, name] = SplitTarget(target);
    bool readable = false;
    const int dirFd = OpenFolderOf(folder, readable);
    const int removed = readable ? RemoveLeftoversIn(dirFd, name) : 0;
    if (dirFd >= 0) {
        close(dirFd);
    }
    return removed;
}

COutputFile::~COutputFile()
{
    Discard();
}

int COutputFile::Create(const std::wstring& path, Replace replace)
{
    Discard();
    m_hadEntry = false;
    m_ownEntry = false;
    m_leftoversRemoved = 0;
    const std::string target = WideToBytes(path);
    if (target.empty()) {
        return ENOENT;
    }
    if (target.back() == '/') {
        return EISDIR;
    }
    int error = OpenFolder(target);
    if (error == 0) {
        struct stat entry {};
        struct stat old {};
        error = Inspect(m_dirFd, m_name.c_str(), entry, old);
        if (error == 0 && !g_replacing && replace == Replace::AsProcess) {
            error = kOutputExists;
        } else if (error == 0) {
            m_hadEntry = true;
            m_device = entry.st_dev;
            m_inode = entry.st_ino;
            m_ownEntry = S_ISREG(entry.st_mode) && entry.st_uid == geteuid();
            m_oldMode = old.st_mode & 0777;
            m_oldGroup = old.st_gid;
        } else if (error == ENOENT) {
            error = 0;
        }
    }
    if (error == 0 && m_dirReadable) {
        m_leftoversRemoved = RemoveLeftoversIn(m_dirFd, m_name);
    }
    if (error == 0) {
        error = MakeTemporary();
    }
    if (error != 0) {
        CloseAll();
        return error;
    }
    if (m_hadEntry) {
        TakeOverOwnership();
    }
    return 0;
}

int COutputFile::OpenFolder(const std::string& target)
{
    auto [folder, name] = SplitTarget(target);
    m_name = std::move(name);
    m_dirFd = OpenFolderOf(folder, m_dirReadable);
    return m_dirFd >= 0 ? 0 : errno;
}

int COutputFile::MakeTemporary()
{
    const std::string prefix = NamePrefix(m_name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + RandomPart();
        const int fd = openat(m_dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        // Locked at once. Another run's clean-up may have taken the file between its creation
        // and the lock and removed the name; then this file is given up for a new one. A file
        // system without locks keeps its temporary files unlocked (and never cleaned).
        const bool lockedAway = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat mine {};
        struct stat named {};
        if (lockedAway || fstat(fd, &mine) != 0 || fstatat(m_dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        m_lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_lockFd < 0) {
            const int error = errno;
            unlinkat(m_dirFd, name.c_str(), 0);
            close(fd);
            return error;
        }
        m_fd = fd;
        m_temp = std::move(name);
        return 0;
    }
    return EEXIST;
}

void COutputFile::TakeOverOwnership()
{
    struct stat now {};
    if (fstat(m_fd, &now) != 0) {
        return;
    }
    mode_t mode = m_oldMode;
    if (m_ownEntry) {
        // EPERM when the group is not one of the user's: the new file keeps the default one.
        if (now.st_gid != m_oldGroup && fchown(m_fd, static_cast<uid_t>(-1), m_oldGroup) != 0) {
            errno = 0;
        }
    } else {
        // Another user's file, or a link to whatever: the new file can only be more private
        // than a new file would be, never more open.
        mode &= now.st_mode & 0777;
    }
    if (mode != (now.st_mode & 0777)) {
        fchmod(m_fd, mode);
    }
}

int COutputFile::Commit()
{
    if (m_fd < 0) {
        return EBADF;
    }
    // A replacement's data is on the disk before the old file is given up. close reports
    // what the writes have not (NFS, delayed allocation); the lock stays with m_lockFd until
    // the file has its name.
    int error = m_hadEntry ? SyncData(m_fd) : 0;
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        error = MoveIntoPlace();
    }
    if (error != 0) {
        unlinkat(m_dirFd, m_temp.c_str(), 0);
    }
    m_temp.clear();
    CloseAll();
    return error;
}

int COutputFile::MoveIntoPlace()
{
    struct stat entry {};
    struct stat pointed {};
    const int state = Inspect(m_dirFd, m_name.c_str(), entry, pointed);
    if (state == ENOENT) {
        const int error = RenameNoReplace(m_dirFd, m_temp.c_str(), m_name.c_str());
        return error == EEXIST ? kOutputExists : error;
    }
    if (state != 0) {
        return state;
    }
    if (!m_hadEntry || entry.st_dev != m_device || entry.st_ino != m_inode) {
        return kOutputExists;
    }
    // The two names are swapped, then the old file (now under the temporary name) goes. The
    // name holds a whole file throughout, as with rename, but renaming over an existing file
    // makes ext4 force the new file's data out on its own schedule; the data is synced
    // already. Either way the directory entry itself is replaced: a link is replaced, not
    // written through.
    if (renameat2(m_dirFd, m_temp.c_str(), m_dirFd, m_name.c_str(), RENAME_EXCHANGE) == 0) {
        Notify(CommitStep::Exchange);
        unlinkat(m_dirFd, m_temp.c_str(), 0);
        SyncFolder(m_dirFd, m_dirReadable);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (renameat(m_dirFd, m_temp.c_str(), m_dirFd, m_name.c_str()) != 0) {
        return errno;
    }
    Notify(CommitStep::Rename);
    SyncFolder(m_dirFd, m_dirReadable);
    return 0;
}

void COutputFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        unlinkat(m_dirFd, m_temp.c_str(), 0);
        m_temp.clear();
    }
    CloseAll();
}

void COutputFile::CloseAll()
{
    // The lock goes with the last descriptor of the temporary file, after its name is settled.
    for (int* fd : {&m_fd, &m_lockFd, &m_dirFd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    m_dirReadable = false;
}

} // namespace safeout
