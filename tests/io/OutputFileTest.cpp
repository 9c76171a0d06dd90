#include "io/FileIo.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clipwerk::io;
namespace fs = std::filesystem;

namespace {
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}
} // namespace

// The bytes go to a hidden file beside the output, made with the usual permissions, and
// take the output's name only when the output is closed.
TEST(OutputFile, WritesBesideTheNameUntilClosed)
{
    const fs::path dir = testsupport::TempDir("output_beside");
    const fs::path out = dir / "clip.avi";
    const mode_t mask = umask(022);
    CFileWriter a;
    CFileWriter b;
    ASSERT_EQ(a.Create(out.wstring()), 0);
    ASSERT_EQ(b.Create(out.wstring()), 0);
    umask(mask);
    ASSERT_TRUE(a.Write("new", 3));
    const auto temps = testsupport::TempFilesBeside(out);
    ASSERT_EQ(temps.size(), 2u) << "each writer has its own exclusively created file";
    EXPECT_EQ(temps[0].filename().string().size(), std::string(".clip.avi.clipwerk-XXXXXX").size());
    EXPECT_EQ(fs::status(temps[0]).permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(Slurp(out), "new");
    b.Discard();
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
}

// However a run ends badly, the file that was under the output name stays as it was and
// nothing else is left behind; only a complete output replaces it.
TEST(OutputFile, OnlyACompleteOutputReplacesTheOldFile)
{
    struct Case {
        const char* name;
        std::function<int(CFileWriter&)> end;   // returns Close's result, or 0 when not closed
        bool replaced;
    };
    const std::string big(1u << 20, 'x');   // beyond the write buffer
    const std::vector<Case> cases = {
        {"closed", [](CFileWriter& w) { return w.Close(); }, true},
        {"discarded", [](CFileWriter& w) { w.Discard(); return 0; }, false},
        {"destroyed without close", [](CFileWriter&) { return 0; }, false},
        {"write failed (disk full)",
         [&big](CFileWriter& w) {
             const testsupport::CFileSizeLimit full(1000);
             EXPECT_FALSE(w.Write(big.data(), big.size()));
             return w.Close();
         },
         false},
        {"last flush failed (disk full)",
         [](CFileWriter& w) {
             const testsupport::CFileSizeLimit full(2);
             return w.Close();
         },
         false},
        {"patch-up failed (disk full)",
         [&big](CFileWriter& w) {
             EXPECT_TRUE(w.Write(big.data(), big.size()));
             EXPECT_TRUE(w.Flush());
             const testsupport::CFileSizeLimit full(100);
             EXPECT_FALSE(w.WriteAt(static_cast<int64_t>(big.size()) - 4, "tail", 4));
             return w.Close();
         },
         false},
    };
    const fs::path dir = testsupport::TempDir("output_replace");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "out.wav";
        Put(out, "old");
        int closed = 0;
        {
            CFileWriter w;
            ASSERT_EQ(w.Create(out.wstring()), 0);
            ASSERT_TRUE(w.Write("new", 3));
            closed = c.end(w);
        }
        if (c.replaced) {
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(Slurp(out).substr(0, 3), "new");
        } else {
            EXPECT_EQ(Slurp(out), "old");
            if (std::string(c.name).find("failed") != std::string::npos) {
                EXPECT_EQ(closed, EFBIG) << "the failure is reported, not taken for success";
                EXPECT_EQ(TakeOutputFailure().code, EFBIG);
            }
        }
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    }
}

namespace {
// What no output may replace: refused at Create, and also when it appears under the name
// while the output is written; it stays as it was.
void ExpectRefusedAndKept(const fs::path& dir, const std::string& name, const std::function<bool(const fs::path&)>& make)
{
    SCOPED_TRACE(name);
    const fs::path node = dir / name;
    ASSERT_TRUE(make(node)) << std::strerror(errno);
    const auto type = fs::symlink_status(node).type();
    CFileWriter w;
    EXPECT_EQ(w.Create(node.wstring()), kOutputNotRegular);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(fs::symlink_status(node).type(), type);

    const fs::path later = dir / (name + "_later");
    ASSERT_EQ(w.Create(later.wstring()), 0);
    ASSERT_TRUE(w.Write("data", 4));
    ASSERT_TRUE(make(later));
    EXPECT_EQ(w.Close(), kOutputNotRegular);
    EXPECT_EQ(fs::symlink_status(later).type(), type);
    EXPECT_TRUE(testsupport::TempFilesBeside(later).empty());
}

bool MakeDevice(const fs::path& p)
{
    return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// A link to target, which make creates first beside it (once for all links to it).
std::function<bool(const fs::path&)> LinkTo(const fs::path& target, std::function<bool(const fs::path&)> make)
{
    return [target, make](const fs::path& p) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(target)) && make && !make(target)) {
            return false;
        }
        fs::create_symlink(target, p, ec);
        return !ec;
    };
}
} // namespace

// A FIFO, socket or folder under the output name, or a link to one of them or to nothing,
// is refused and stays there.
TEST(OutputFile, NamesThatAreNoRegularFileAreRefusedAndKept)
{
    const fs::path dir = testsupport::TempDir("output_special");
    const auto fifo = [](const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; };
    const auto folder = [](const fs::path& p) { return fs::create_directory(p); };
    const auto socketNode = [](const fs::path& p) {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
        const bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        return ok;
    };
    const std::vector<std::pair<std::string, std::function<bool(const fs::path&)>>> cases = {
        {"fifo", fifo},
        {"folder", folder},
        {"socket", socketNode},
        {"link_to_fifo", LinkTo(dir / "fifo_target", fifo)},
        {"link_to_folder", LinkTo(dir / "folder_target", folder)},
        {"link_to_device", LinkTo("/dev/null", nullptr)},
        {"link_to_nothing", LinkTo(dir / "nothing", nullptr)},
        {"link_to_link_to_fifo", LinkTo(dir / "link_to_fifo", nullptr)},
    };
    for (const auto& [name, make] : cases) {
        ExpectRefusedAndKept(dir, name, make);
    }
    EXPECT_FALSE(fs::exists(dir / "nothing")) << "a link to nothing is not followed to create its target";
}

TEST(OutputFile, ADeviceUnderTheNameIsRefusedAndKept)
{
    const fs::path dir = testsupport::TempDir("output_device");
    if (!MakeDevice(dir / "probe")) {
        GTEST_SKIP() << "making a device node needs root (CAP_MKNOD): " << std::strerror(errno);
    }
    ExpectRefusedAndKept(dir, "device", MakeDevice);
}

// Two writers to one new name: the first to finish takes it, the second is told the output
// exists and leaves the first one's file alone, so outputs never mix.
TEST(OutputFile, AFileThatAppearedMeanwhileIsNotReplaced)
{
    const fs::path dir = testsupport::TempDir("output_race");
    const fs::path out = dir / "out.flv";
    CFileWriter first;
    CFileWriter second;
    ASSERT_EQ(first.Create(out.wstring()), 0);
    ASSERT_EQ(second.Create(out.wstring()), 0);
    ASSERT_TRUE(first.Write("first", 5));
    ASSERT_TRUE(second.Write("second", 6));
    EXPECT_EQ(first.Close(), 0);
    EXPECT_EQ(second.Close(), kOutputExists);
    EXPECT_EQ(Slurp(out), "first");
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());

    // Also over an old file: the one replaced is only the one that was there at the start.
    CFileWriter third;
    CFileWriter fourth;
    ASSERT_EQ(third.Create(out.wstring()), 0);
    ASSERT_EQ(fourth.Create(out.wstring()), 0);
    ASSERT_TRUE(third.Write("third", 5));
    EXPECT_EQ(third.Close(), 0);
    EXPECT_EQ(fourth.Close(), kOutputExists);
    EXPECT_EQ(Slurp(out), "third");
}

// A link under the output name is replaced as a link: its target is never written through.
TEST(OutputFile, ALinkIsReplacedNotWrittenThrough)
{
    const fs::path dir = testsupport::TempDir("output_link");
    Put(dir / "target.avi", "target");
    fs::create_symlink(dir / "target.avi", dir / "out.avi");
    CFileWriter w;
    ASSERT_EQ(w.Create((dir / "out.avi").wstring()), 0);
    ASSERT_TRUE(w.Write("new", 3));
    ASSERT_EQ(w.Close(), 0);
    EXPECT_FALSE(fs::is_symlink(dir / "out.avi"));
    EXPECT_EQ(Slurp(dir / "out.avi"), "new");
    EXPECT_EQ(Slurp(dir / "target.avi"), "target");
    EXPECT_TRUE(testsupport::TempFilesBeside(dir / "out.avi").empty()) << "the replaced link is gone";
}

// A name that is not UTF-8 is written under exactly its bytes, never a look-alike.
TEST(OutputFile, ANameThatIsNotUtf8IsWrittenUnderItsBytes)
{
    const fs::path dir = testsupport::TempDir("output_bytes");
    const std::string name = "clip\xff\xe9.wav";
    Put(dir / "clip\xef\xbf\xbd\xef\xbf\xbd.wav", "look-alike");
    CFileWriter w;
    ASSERT_EQ(w.Create(Utf8ToWide((dir / name).string())), 0);
    ASSERT_TRUE(w.Write("new", 3));
    ASSERT_EQ(w.Close(), 0);
    EXPECT_EQ(Slurp(dir / name), "new");
    EXPECT_EQ(Slurp(dir / "clip\xef\xbf\xbd\xef\xbf\xbd.wav"), "look-alike");
}

TEST(OutputFile, AMissingFolderIsAnError)
{
    const fs::path dir = testsupport::TempDir("output_missing");
    CFileWriter w;
    EXPECT_EQ(w.Create((dir / "no" / "out.avi").wstring()), ENOENT);
    EXPECT_EQ(w.Create((dir / "").wstring()), EISDIR);
}

// Without replacing (the command line without --force) an existing name is refused and a
// file that appears meanwhile is not replaced; a program's own files may still replace.
TEST(OutputFile, WithoutReplacingNothingUnderTheNameIsReplaced)
{
    const fs::path dir = testsupport::TempDir("output_noreplace");
    const fs::path out = dir / "out.avi";
    Put(out, "old");
    SetOutputReplacing(false);
    CFileWriter refused;
    EXPECT_EQ(refused.Create(out.wstring()), kOutputExists);
    fs::remove(out);
    CFileWriter late;
    ASSERT_EQ(late.Create(out.wstring()), 0);
    ASSERT_TRUE(late.Write("new", 3));
    Put(out, "appeared");
    EXPECT_EQ(late.Close(), kOutputExists);
    EXPECT_EQ(Slurp(out), "appeared");
    CFileWriter own;
    ASSERT_EQ(own.Create(out.wstring(), safeout::Replace::Always), 0);
    ASSERT_TRUE(own.Write("settings", 8));
    EXPECT_EQ(own.Close(), 0);
    EXPECT_EQ(Slurp(out), "settings");
    SetOutputReplacing(true);
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
}

namespace {
mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t GroupOf(const fs::path& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_gid : 0;
}

// Writes "new" over out, under the umask 022.
int Replace(const fs::path& out)
{
    const mode_t mask = umask(022);
    CFileWriter w;
    int error = w.Create(out.wstring());
    umask(mask);
    if (error == 0) {
        error = w.Write("new", 3) ? w.Close() : w.LastError();
    }
    return error;
}
} // namespace

// A replaced file keeps its permission bits and its group, so a private file stays private;
// a file of another user, or a link, can only make the new file more private than a new
// one (0644 here), never more open.
TEST(OutputFile, AReplacedFileKeepsItsPermissions)
{
    const fs::path dir = testsupport::TempDir("output_modes");
    const bool root = geteuid() == 0;
    struct Row {
        const char* name;
        mode_t old;
        bool otherOwner;   // the old file belongs to another user (needs root to arrange)
        bool viaLink;      // the name is a link to the old file
        mode_t expected;
    };
    const std::vector<Row> rows = {
        {"private", 0600, false, false, 0600},
        {"group readable", 0640, false, false, 0640},
        {"open to all", 0666, false, false, 0666},
        {"read-only", 0444, false, false, 0444},
        {"executable bits kept, set-id bits not", 06755, false, false, 0755},
        {"another user's open file", 0666, true, false, 0644},
        {"another user's private file", 0600, true, false, 0600},
        {"link to a private file", 0600, false, true, 0600},
        {"link to an open file", 0666, false, true, 0644},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.otherOwner && !root) {
            std::printf("skipped '%s': giving a file to another user needs root\n", row.name);
            continue;
        }
        const fs::path old = dir / (std::string(row.name) + ".old");
        const fs::path out = row.viaLink ? dir / (std::string(row.name) + ".link") : old;
        Put(old, "old");
        ASSERT_EQ(chmod(old.c_str(), row.old), 0);
        if (row.otherOwner) {
            ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
        }
        if (row.viaLink) {
            fs::create_symlink(old, out);
        }
        ASSERT_EQ(Replace(out), 0);
        EXPECT_EQ(Slurp(out), "new");
        EXPECT_EQ(ModeOf(out), row.expected);
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    }
    // A new name gets 0666 less the umask.
    ASSERT_EQ(Replace(dir / "new.avi"), 0);
    EXPECT_EQ(ModeOf(dir / "new.avi"), 0644u);
}

// The group passes to the new file where the user may set it (root: any group); where the
// user may not, the new file keeps the folder's default group and the run still succeeds.
TEST(OutputFile, AReplacedFileKeepsItsGroupWhereItMay)
{
    const fs::path dir = testsupport::TempDir("output_group");
    const fs::path out = dir / "out.wav";
    Put(out, "old");
    const gid_t other = 65534;
    if (chown(out.c_str(), static_cast<uid_t>(-1), other) != 0) {
        // Not root and not in that group: the group cannot pass, the output is still made.
        ASSERT_EQ(Replace(out), 0);
        EXPECT_EQ(GroupOf(out), getegid());
        return;
    }
    ASSERT_EQ(Replace(out), 0);
    EXPECT_EQ(Slurp(out), "new");
    EXPECT_EQ(GroupOf(out), other);
}

// The folder is held from Create on: renamed between two writes, it receives the whole
// output under its new name, and neither name keeps a temporary file.
TEST(OutputFile, AFolderRenamedDuringTheRunGetsTheOutput)
{
    const fs::path top = testsupport::TempDir("output_moved");
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "over an old file" : "a new name");
        const fs::path before = top / (replacing ? "before_old" : "before_new");
        const fs::path after = top / (replacing ? "after_old" : "after_new");
        fs::create_directory(before);
        if (replacing) {
            Put(before / "out.avi", "old");
        }
        CFileWriter w;
        ASSERT_EQ(w.Create((before / "out.avi").wstring()), 0);
        const std::string half(300u << 10, 'a');   // beyond the write buffer: on the disk now
        ASSERT_TRUE(w.Write(half.data(), half.size()));
        fs::rename(before, after);
        fs::create_directory(before);   // a new folder under the old name gets nothing
        ASSERT_TRUE(w.Write("end", 3));
        ASSERT_EQ(w.Close(), 0);
        EXPECT_EQ(Slurp(after / "out.avi"), half + "end");
        EXPECT_TRUE(fs::is_empty(before));
        EXPECT_TRUE(testsupport::TempFilesBeside(after / "out.avi").empty());

        // Dropped after the move: removed from where it is now.
        CFileWriter dropped;
        ASSERT_EQ(dropped.Create((after / "dropped.avi").wstring()), 0);
        ASSERT_TRUE(dropped.Write("x", 1));
        const fs::path again = top / (std::string(replacing ? "old" : "new") + "_again");
        fs::rename(after, again);
        dropped.Discard();
        EXPECT_TRUE(testsupport::TempFilesBeside(again / "dropped.avi").empty());
        EXPECT_FALSE(fs::exists(again / "dropped.avi"));
    }
}

namespace {
// A child process that makes an output to out and writes to it, then waits until killed.
pid_t WriterThatWaits(const fs::path& out)
{
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        CFileWriter w;
        const bool ok = w.Create(out.wstring()) == 0 && w.Write("partial", 7) && w.Flush();
        const char c = ok ? '1' : '0';
        if (write(ready[1], &c, 1) != 1 || !ok) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char c = 0;
    const bool ok = pid > 0 && read(ready[0], &c, 1) == 1 && c == '1';
    close(ready[0]);
    return ok ? pid : -1;
}

void KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Kills its writer when the test ends, however it ends.
struct CWaitingWriter {
    explicit CWaitingWriter(const fs::path& out) : pid(WriterThatWaits(out)) {}
    ~CWaitingWriter() { Kill(); }
    void Kill()
    {
        if (pid > 0) {
            KillAndReap(pid);
            pid = -1;
        }
    }
    pid_t pid;
};
} // namespace

// A run killed outright leaves its temporary file; the next output to that name removes it,
// but not the temporary file of a run that is still alive (it holds its lock), nor the file
// of another name.
TEST(OutputFile, LeftoversOfKilledRunsAreRemovedButLiveOnesStay)
{
    const fs::path dir = testsupport::TempDir("output_leftovers");
    const fs::path out = dir / "out.flv";
    CWaitingWriter alive(out);
    ASSERT_GT(alive.pid, 0);
    const auto live = testsupport::TempFilesBeside(out);
    ASSERT_EQ(live.size(), 1u);
    {
        CWaitingWriter killed(out);
        ASSERT_GT(killed.pid, 0);
        ASSERT_EQ(testsupport::TempFilesBeside(out).size(), 2u) << "a live run's file is left alone";
    }
    CWaitingWriter(dir / "other.flv").Kill();
    ASSERT_EQ(testsupport::TempFilesBeside(out).size(), 2u) << "the killed run's file is there to be found";

    CFileWriter next;
    ASSERT_EQ(next.Create(out.wstring()), 0);
    EXPECT_EQ(next.LeftoversRemoved(), 1);
    EXPECT_TRUE(fs::exists(live[0])) << "the live run's file stays";
    EXPECT_EQ(testsupport::TempFilesBeside(out).size(), 2u) << "the live run's file and the new one";
    EXPECT_EQ(testsupport::TempFilesBeside(dir / "other.flv").size(), 1u);

    // Once that run is killed too, its file goes with the next Create; this process's own
    // open output is held just the same and stays.
    alive.Kill();
    CFileWriter after;
    ASSERT_EQ(after.Create(out.wstring()), 0);
    EXPECT_EQ(after.LeftoversRemoved(), 1);
    EXPECT_FALSE(fs::exists(live[0]));
    EXPECT_EQ(testsupport::TempFilesBeside(out).size(), 2u) << "next's and after's own";
    ASSERT_TRUE(next.Write("next", 4));
    EXPECT_EQ(next.Close(), 0);
    EXPECT_EQ(Slurp(out), "next");
    after.Discard();
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    EXPECT_EQ(RemoveOutputLeftovers((dir / "other.flv").wstring()), 1);
    EXPECT_TRUE(testsupport::TempFilesBeside(dir / "other.flv").empty());
}

// A replacement's data reaches the disk before the old file is given up, and the folder is
// synced after the swap; a new name costs no sync at all.
TEST(OutputFile, AReplacementIsSyncedBeforeTheSwapAndANewNameIsNot)
{
    const fs::path dir = testsupport::TempDir("output_sync");
    std::vector<safeout::CommitStep> steps;
    using S = safeout::CommitStep;
    // A system without the swap renames over the old file instead: the same step here.
    safeout::SetCommitObserver([&steps](S step) { steps.push_back(step == S::Rename ? S::Exchange : step); });
    struct Row {
        const char* name;
        bool oldFile;
        std::vector<S> expected;
    };
    const std::vector<Row> rows = {
        {"new name", false, {S::RenameNoReplace}},
        {"replacement", true, {S::DataSync, S::Exchange, S::FolderSync}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = dir / (std::string(row.name) + ".wmv");
        if (row.oldFile) {
            Put(out, "old");
        }
        steps.clear();
        CFileWriter w;
        ASSERT_EQ(w.Create(out.wstring()), 0);
        ASSERT_TRUE(w.Write("new", 3));
        EXPECT_TRUE(steps.empty()) << "nothing is synced while the output is written";
        ASSERT_EQ(w.Close(), 0);
        EXPECT_EQ(steps, row.expected);
        EXPECT_EQ(Slurp(out), "new");
    }
    // A failed output syncs nothing and swaps nothing.
    steps.clear();
    {
        CFileWriter w;
        ASSERT_EQ(w.Create((dir / "replacement.wmv").wstring()), 0);
        ASSERT_TRUE(w.Write("dropped", 7));
    }
    EXPECT_TRUE(steps.empty());
    safeout::SetCommitObserver({});
}
