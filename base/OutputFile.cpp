#include "OutputFile.h"

#include <atomic>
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

bool IsReplaceable(const struct stat& st)
{
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// Moves from onto an absent name only; EEXIST when something is there.
int RenameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // A file system without the flag: a hard link is just as exclusive.
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    return errno;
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

std::wstring ForDisplay(std::wstring_view wide)
{
    std::wstring out(wide);
    for (wchar_t& w : out) {
        if (IsEscape(static_cast<char32_t>(w))) {
            w = kReplacement;
        }
    }
    return out;
}

std::string TempPrefixFor(const std::string& target)
{
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t room = kNameMax - 1 - (sizeof kTempTag - 1) - kRandomChars;
    if (name.size() > room) {
        name.resize(room);   // a long name still gets a temporary file in its folder
    }
    return folder + "." + name + kTempTag;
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

COutputFile::~COutputFile()
{
    Discard();
}

int COutputFile::Create(const std::wstring& path, Replace replace)
{
    Discard();
    m_target = WideToBytes(path);
    m_hadEntry = false;
    if (m_target.empty()) {
        return ENOENT;
    }
    if (m_target.back() == '/') {
        return EISDIR;
    }
    struct stat st {};
    if (lstat(m_target.c_str(), &st) == 0) {
        if (!IsReplaceable(st)) {
            return kOutputNotRegular;
        }
        if (!g_replacing && replace == Replace::AsProcess) {
            return kOutputExists;
        }
        m_hadEntry = true;
        m_device = st.st_dev;
        m_inode = st.st_ino;
    } else if (errno != ENOENT) {
        return errno;
    }
    const std::string prefix = TempPrefixFor(m_target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + RandomPart();
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = std::move(name);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int COutputFile::Commit()
{
    if (m_fd < 0) {
        return EBADF;
    }
    const int fd = m_fd;
    m_fd = -1;
    // Without fsync: the data is the kernel's now, and a full disk or quota has already been
    // reported by the writes; close reports what is left (NFS, delayed allocation).
    if (close(fd) != 0) {
        const int error = errno;
        unlink(m_temp.c_str());
        m_temp.clear();
        return error;
    }
    const int error = MoveIntoPlace();
    if (error != 0) {
        unlink(m_temp.c_str());
    }
    m_temp.clear();
    return error;
}

int COutputFile::MoveIntoPlace()
{
    struct stat st {};
    const bool present = lstat(m_target.c_str(), &st) == 0;
    if (!present) {
        const int error = RenameNoReplace(m_temp.c_str(), m_target.c_str());
        return error == EEXIST ? kOutputExists : error;
    }
    if (!IsReplaceable(st)) {
        return kOutputNotRegular;
    }
    if (!m_hadEntry || st.st_dev != m_device || st.st_ino != m_inode) {
        return kOutputExists;
    }
    // The two names are swapped, then the old file (now under the temporary name) goes. The
    // name holds a whole file throughout, as with rename, but renaming over an existing file
    // makes ext4 force the new file's data out at once, which costs a large output hundreds of
    // milliseconds. Either way the directory entry itself is replaced: a link is replaced, not
    // written through.
    if (renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_EXCHANGE) == 0) {
        unlink(m_temp.c_str());
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    return rename(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno;
}

void COutputFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

} // namespace safeout
