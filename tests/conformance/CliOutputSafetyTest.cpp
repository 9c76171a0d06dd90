// What every operation of the command line does around its output file: devices and pipes
// are never replaced, a full disk is a failure with nothing left behind, two runs to one
// name never mix, a stop signal completes the output, and names are bytes.

#include "tests/support/FileSizeLimit.h"
#include "Oracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

extern char** environ;

using namespace conformance;
using testsupport::Fixture;

namespace {

struct Op {
    const char* format;
    const char* operation;
    std::vector<const char*> inputs;
    const char* ext;   // the output's extension, which some operations set themselves
};

// One case per command whose layer is built.
std::vector<Op> Operations()
{
    std::vector<Op> ops = {
        {"flv", "split-video", {"flv/flv1_mp3.flv"}, ".avi"},
        {"flv", "split-audio", {"flv/flv1_mp3.flv"}, ".mp3"},
        {"flv", "link", {"flv/flv1_mp3.flv", "flv/flv1_mp3_b.flv"}, ".flv"},
        {"flv", "extract", {"flv/flv1_mp3.flv"}, ".flv"},
    };
#ifdef CLIPWERK_HAVE_AVI
    ops.insert(ops.end(), {
        {"avi", "split-video", {"avi/mpeg4_mp3.avi"}, ".avi"},
        {"avi", "split-audio", {"avi/mpeg4_mp3.avi"}, ".wav"},
        {"avi", "union", {"avi/mpeg4_only.avi", "wav/pcm16_stereo44.wav"}, ".avi"},
        {"avi", "link", {"avi/mpeg4_mp3.avi", "avi/mpeg4_mp3_b.avi"}, ".avi"},
        {"avi", "extract", {"avi/mpeg4_mp3.avi"}, ".avi"},
        {"wav", "link", {"wav/pcm16.wav", "wav/pcm16_b.wav"}, ".wav"},
        {"wav", "extract", {"wav/pcm16.wav"}, ".wav"},
    });
#endif
#ifdef CLIPWERK_HAVE_WMV
    ops.insert(ops.end(), {
        {"wmv", "split-video", {"wmv/wmv2_wmav2.wmv"}, ".wmv"},
        {"wmv", "split-audio", {"wmv/wmv2_wmav2.wmv"}, ".wma"},
        {"wmv", "union", {"wmv/wmv2_wmav2.wmv", "wmv/wmav2_only.wma"}, ".wmv"},
        {"wmv", "link", {"wmv/wmv2_wmav2.wmv", "wmv/wmv2_wmav2_b.wmv"}, ".wmv"},
        {"wmv", "extract", {"wmv/wmv2_wmav2.wmv"}, ".wmv"},
        {"wma", "link", {"wmv/wmav2_only.wma", "wmv/wmav2_only_b.wma"}, ".wma"},
        {"wma", "extract", {"wmv/wmav2_only.wma"}, ".wma"},
    });
#endif
    return ops;
}

std::string Name(const Op& op)
{
    return std::string(op.format) + " " + op.operation;
}

std::vector<std::string> Args(const Op& op, const fs::path& out, bool force = false)
{
    std::vector<std::string> args = {op.format, op.operation, "-q", "-y", "-o", out.string()};
    for (const char* input : op.inputs) {
        args.push_back(Fixture(input).string());
    }
    if (force) {
        args.push_back("--force");
    }
    return args;
}

// SIGINT, SIGTERM and SIGHUP: what stops a run.
const sigset_t& StopSignals()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&s, signal);
        }
        return s;
    }();
    return set;
}

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A device node, a FIFO or a folder named as the output, or a link to one of them, is
// refused (with --force too) and is still there afterwards, the link still a link.
TEST(CliOutputSafety, SpecialFilesAreRefusedAndKept)
{
    const fs::path dir = testsupport::TempDir("cli_special");
    const fs::path fifoTarget = dir / "fifo_target";
    const fs::path folderTarget = dir / "folder_target";
    ASSERT_EQ(mkfifo(fifoTarget.c_str(), 0644), 0);
    fs::create_directory(folderTarget);
    for (const Op& op : Operations()) {
        const std::string tag = std::string(op.format) + op.operation + op.ext;
        const fs::path fifo = dir / ("fifo_" + tag);
        const fs::path device = dir / ("dev_" + tag);
        const fs::path folder = dir / ("dir_" + tag);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        fs::create_directory(folder);
        std::vector<fs::path> nodes = {fifo, folder};
        if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            nodes.push_back(device);
        } else {
            std::printf("no device node case: mknod is not permitted here (the link to /dev/null stands in)\n");
        }
        for (const auto& [name, target] : {std::pair{"ldev_", fs::path("/dev/null")}, std::pair{"lfifo_", fifoTarget},
                                           std::pair{"ldir_", folderTarget}}) {
            nodes.push_back(dir / (name + tag));
            fs::create_symlink(target, nodes.back());
        }
        for (const fs::path& node : nodes) {
            for (bool force : {false, true}) {
                SCOPED_TRACE(Name(op) + " " + node.filename().string() + (force ? " --force" : ""));
                const auto type = fs::symlink_status(node).type();
                const auto pointed = fs::status(node).type();
                const auto r = RunCli(Args(op, node, force));
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
                EXPECT_EQ(fs::symlink_status(node).type(), type);
                EXPECT_EQ(fs::status(node).type(), pointed);
                EXPECT_TRUE(testsupport::TempFilesBeside(node).empty());
            }
        }
    }
}

// A link to a regular file is an existing output: refused without --force; with it the link
// itself is replaced by the output, and the file it led to is never written.
TEST(CliOutputSafety, ALinkToAFileIsReplacedAsALinkOnlyWithForce)
{
    const fs::path dir = testsupport::TempDir("cli_link");
    for (const Op& op : Operations()) {
        SCOPED_TRACE(Name(op));
        const std::string tag = std::string(op.format) + op.operation + op.ext;
        const fs::path target = dir / ("target_" + tag);
        const fs::path link = dir / ("link_" + tag);
        std::ofstream(target) << "target";
        fs::create_symlink(target, link);
        const auto refused = RunCli(Args(op, link));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("exists; use --force"), std::string::npos) << refused.err;
        EXPECT_TRUE(fs::is_symlink(link));
        const auto forced = RunCli(Args(op, link, true));
        EXPECT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_EQ(CleanOutputProblems(link), "");
        EXPECT_EQ(Slurp(target), "target");
        EXPECT_TRUE(testsupport::TempFilesBeside(link).empty());
    }
}

// A private file replaced with --force stays private, whatever the umask gives new files.
TEST(CliOutputSafety, AReplacedOutputKeepsItsPermissions)
{
    const fs::path dir = testsupport::TempDir("cli_modes");
    const mode_t mask = umask(022);
    for (const Op& op : Operations()) {
        for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
            SCOPED_TRACE(Name(op) + " mode " + std::to_string(mode));
            const fs::path out = dir / (std::to_string(mode) + "_" + op.format + op.operation + op.ext);
            std::ofstream(out) << "old";
            ASSERT_EQ(chmod(out.c_str(), mode), 0);
            const auto r = RunCli(Args(op, out, true));
            EXPECT_EQ(r.exitCode, 0) << r.err;
            struct stat st {};
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_NE(Slurp(out), "old");
        }
    }
    umask(mask);
}

// A disk that fills up at any point of the run (the file-size limit of the process, at
// several fill levels) fails the run: exit 1, the error on stderr, nothing under the name
// and no temporary file, and an old file under the name stays as it was.
TEST(CliOutputSafety, AFullDiskFailsTheRunAndLeavesNothing)
{
    const fs::path dir = testsupport::TempDir("cli_full");
    for (const Op& op : Operations()) {
        const fs::path whole = dir / (std::string("whole_") + op.format + op.operation + op.ext);
        const auto complete = RunCli(Args(op, whole));
        ASSERT_EQ(complete.exitCode, 0) << Name(op) << complete.err;
        const uint64_t size = fs::file_size(whole);
        for (const uint64_t room : {uint64_t{0}, uint64_t{300}, size / 2, size - 1}) {
            SCOPED_TRACE(Name(op) + " room " + std::to_string(room) + " of " + std::to_string(size));
            const fs::path out = dir / (std::string("full_") + op.format + op.operation + op.ext);
            std::ofstream(out) << "old";
            testsupport::CommandResult r;
            {
                const testsupport::CFileSizeLimit full(room);
                r = RunCli(Args(op, out, true));
            }
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("No.") , std::string::npos) << r.err;
            EXPECT_EQ(Slurp(out), "old");
            EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
        }
    }
}

// The file-size limit set on the run's own process (`ulimit -f`, here through prlimit), with
// the signal the kernel sends past it at its default action, which would kill the process:
// the run fails as on a full disk instead, with its error, the old file kept and nothing
// left behind.
TEST(CliOutputSafety, AFileSizeLimitFailsTheRunLikeAFullDisk)
{
    std::signal(SIGXFSZ, SIG_DFL);
    const fs::path dir = testsupport::TempDir("cli_ulimit");
    for (const Op& op : Operations()) {
        const fs::path whole = dir / (std::string("whole_") + op.format + op.operation + op.ext);
        ASSERT_EQ(RunCli(Args(op, whole)).exitCode, 0) << Name(op);
        const uint64_t size = fs::file_size(whole);
        for (const uint64_t limit : {uint64_t{0}, uint64_t{300}, size / 2}) {
            SCOPED_TRACE(Name(op) + " limit " + std::to_string(limit) + " of " + std::to_string(size));
            const fs::path out = dir / (std::string("limited_") + op.format + op.operation + op.ext);
            std::ofstream(out) << "old";
            std::vector<std::string> argv = {"prlimit", "--fsize=" + std::to_string(limit), "--", CLIPWERK_CLI};
            const auto args = Args(op, out, true);
            argv.insert(argv.end(), args.begin(), args.end());
            const auto r = testsupport::Run(argv);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("No."), std::string::npos) << r.err;
            EXPECT_EQ(Slurp(out), "old");
            EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
        }
    }
}

// A small file system of its own, mounted for the test where that is allowed (root), so
// that the disk is really full: ENOSPC, not a limit of the process.
class CSmallDisk {
public:
    CSmallDisk(const fs::path& at, const char* size) : m_at(at)
    {
        fs::create_directories(at);
        const std::string options = std::string("size=") + size;
        m_mounted = mount("clipwerk-test", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~CSmallDisk()
    {
        if (m_mounted) {
            umount2(m_at.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return m_mounted; }
    // Fills the disk so that about room bytes stay free.
    void LeaveRoom(uint64_t room) const
    {
        fs::remove(m_at / "filler");
        struct statvfs st {};
        statvfs(m_at.c_str(), &st);
        const uint64_t free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
        std::ofstream filler(m_at / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (uint64_t left = free > room ? free - room : 0; left > 0 && filler;) {
            const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
            filler.write(block.data(), n);
            left -= static_cast<uint64_t>(n);
        }
    }

private:
    fs::path m_at;
    bool m_mounted = false;
};

TEST(CliOutputSafety, AReallyFullDiskFailsTheRunAndLeavesNothing)
{
    const fs::path dir = testsupport::TempDir("cli_tmpfs");
    const CSmallDisk disk(dir / "disk", "2m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small file system is not permitted here; the file-size limit case stands in";
    }
    for (const Op& op : Operations()) {
        const fs::path whole = dir / (std::string("whole_") + op.format + op.operation + op.ext);
        ASSERT_EQ(RunCli(Args(op, whole)).exitCode, 0) << Name(op);
        const uint64_t size = fs::file_size(whole);
        for (const uint64_t room : {uint64_t{0}, size / 2}) {
            SCOPED_TRACE(Name(op) + " room " + std::to_string(room) + " of " + std::to_string(size));
            disk.LeaveRoom(room);
            const fs::path out = dir / "disk" / (std::string("out") + op.ext);
            const auto r = RunCli(Args(op, out));
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
        }
    }
}

// Two runs started together with one new output name and no --force: one writes the whole
// output, the other says the output exists; they never mix.
TEST(CliOutputSafety, TwoRunsToOneNameNeverMix)
{
    const fs::path dir = testsupport::TempDir("cli_race");
    for (const Op& op : Operations()) {
        SCOPED_TRACE(Name(op));
        const fs::path alone = dir / (std::string("alone_") + op.format + op.operation + op.ext);
        ASSERT_EQ(RunCli(Args(op, alone)).exitCode, 0);
        const fs::path out = dir / (std::string("race_") + op.format + op.operation + op.ext);
        testsupport::CommandResult a;
        testsupport::CommandResult b;
        std::thread other([&] { b = RunCli(Args(op, out)); });
        a = RunCli(Args(op, out));
        other.join();
        EXPECT_EQ((a.exitCode == 0) + (b.exitCode == 0), 1) << "first: " << a.err << "\nsecond: " << b.err;
        const auto& loser = a.exitCode != 0 ? a : b;
        EXPECT_EQ(loser.exitCode, 1);
        EXPECT_NE(loser.err.find("exists"), std::string::npos) << loser.err;
        // One run's whole file (Windows Media files carry a fresh file ID, so not the bytes).
        EXPECT_EQ(CleanOutputProblems(out), "");
        EXPECT_EQ(fs::file_size(out), fs::file_size(alone));
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    }
}

// SIGINT, SIGTERM and SIGHUP stop a long run as Stop does: the output is complete with what
// was written and takes its name, the exit status is 128 + the signal. The long input is a
// connection of many copies of one small file.
TEST(CliOutputSafety, StopSignalsCompleteTheOutput)
{
    struct Row {
        const char* format;
        const char* fixture;
        int signal;
        bool decodeClean = true;   // false: judged by the probe and the packets only
    };
    std::vector<Row> rows = {
        {"wav", "wav/pcm16_stereo44.wav", SIGINT},
        {"wav", "wav/pcm16_stereo44.wav", SIGTERM},
        {"wav", "wav/pcm16_stereo44.wav", SIGHUP},
        {"flv", "flv/flv1_mp3.flv", SIGTERM},
    };
#ifdef CLIPWERK_HAVE_AVI
    rows.push_back({"avi", "avi/mpeg4_mp3.avi", SIGTERM});
#endif
#ifdef CLIPWERK_HAVE_WMV
    // A connection of some fifty or more Windows Media files repeats video times in the
    // decoder's view, stopped or not; that is the connection's own matter, not the stop's.
    rows.push_back({"wmv", "wmv/wmv2_wmav2.wmv", SIGTERM, false});
#endif
    const fs::path dir = testsupport::TempDir("cli_signals");
    constexpr int kCopies = 600;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.format) + " signal " + std::to_string(row.signal));
        std::string name = std::to_string(row.signal);
        name += std::string(".") + row.format;
        const fs::path out = dir / name;
        // The readers of a list stay open, so the list stays below the usual limit of open files.
        std::vector<std::string> args = {CLIPWERK_CLI, row.format, "link", "-q", "-o", out.string()};
        for (int i = 0; i < kCopies; ++i) {
            args.push_back(Fixture(row.fixture).string());
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The stop signals at their default action, as a terminal gives them (a shell's
        // background job inherits SIGINT ignored, and an ignored signal stays ignored).
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setsigdefault(&attr, &StopSignals());
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
        posix_spawnattr_destroy(&attr);
        // The signal comes once the hidden output holds a few megabytes: mid-run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto written = [&out] {
            std::error_code ec;
            const auto temps = testsupport::TempFilesBeside(out);
            return temps.empty() ? 0 : fs::file_size(temps[0], ec);
        };
        while (written() < (2u << 20) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        kill(pid, row.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) {
            std::printf("the %s run ended before signal %d arrived\n", row.format, row.signal);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 128 + row.signal);
        if (row.decodeClean) {
            EXPECT_EQ(CleanOutputProblems(out), "");
        } else {
            const auto probe = testsupport::ProbeErrors(out);
            EXPECT_EQ(probe.exitCode, 0);
            EXPECT_EQ(probe.err, "");
        }
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
        const char kind = std::string(row.format) == "wav" ? 'a' : 'v';
        const std::string one = StreamBytes(Fixture(row.fixture), kind);
        const std::string kept = StreamBytes(out, kind);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LT(kept.size(), kCopies * one.size()) << "the run stopped early";
        EXPECT_EQ(kept.substr(0, std::min(kept.size(), one.size())), one.substr(0, std::min(kept.size(), one.size())));
    }
}

namespace {
constexpr int kLongCopies = 300;

// A connection of many copies of one small WAV file: a run long enough to be caught midway.
std::vector<std::string> LongRunArgs(const fs::path& out, bool force = false)
{
    std::vector<std::string> args = {"wav", "link", "-q", "-o", out.string()};
    for (int i = 0; i < kLongCopies; ++i) {
        args.push_back(Fixture("wav/pcm16_stereo44.wav").string());
    }
    if (force) {
        args.push_back("--force");
    }
    return args;
}

// Starts a program without waiting, its output streams on /dev/null and, if given, with
// some signals blocked from its first instruction on. The stop signals are at their default
// action, as a terminal gives them, unless the caller's own dispositions are to pass on (a
// shell's background job inherits SIGINT ignored).
pid_t Spawn(std::vector<std::string> all, const sigset_t* blocked, bool stopSignalsAtDefault)
{
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = 0;
    if (blocked != nullptr) {
        posix_spawnattr_setsigmask(&attr, blocked);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    if (stopSignalsAtDefault) {
        posix_spawnattr_setsigdefault(&attr, &StopSignals());
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t SpawnCli(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {CLIPWERK_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(all, nullptr, true);
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The bytes in the run's temporary file (0 when there is none yet).
uint64_t Written(const fs::path& out)
{
    std::error_code ec;
    const auto temps = testsupport::TempFilesBeside(out);
    const auto size = temps.empty() ? 0 : fs::file_size(temps[0], ec);
    return ec ? 0 : size;
}

// A long run to out, frozen (SIGSTOP) between two of its writes once its temporary file holds
// data (so it is made and locked): the seam through which a test changes the world mid-run.
// pid -1 when every try ended before it could be caught.
struct CFrozenRun {
    explicit CFrozenRun(const fs::path& out)
    {
        for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
            const pid_t child = SpawnCli(LongRunArgs(out));
            if (child < 0) {
                return;
            }
            bool ended = false;
            while (!ended && Written(out) == 0) {
                ended = waitpid(child, nullptr, WNOHANG) == child;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            if (!ended) {
                kill(child, SIGSTOP);
                int status = 0;
                waitpid(child, &status, WUNTRACED);
                if (Written(out) > 0) {
                    pid = child;
                    continue;
                }
                kill(child, SIGCONT);
                WaitFor(child);
            }
            fs::remove(out);
        }
    }
    ~CFrozenRun() { Kill(); }
    CFrozenRun(const CFrozenRun&) = delete;
    CFrozenRun& operator=(const CFrozenRun&) = delete;
    // Lets the run go on; its exit status.
    int Resume()
    {
        kill(pid, SIGCONT);
        return WaitFor(std::exchange(pid, -1));
    }
    void Kill()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            WaitFor(std::exchange(pid, -1));
        }
    }
    pid_t pid = -1;
};
} // namespace

// The output's folder renamed while a run writes: the run completes into the folder under
// its new name, the old name (a new folder now) gets nothing, no temporary file stays.
TEST(CliOutputSafety, AFolderRenamedDuringARunGetsTheWholeOutput)
{
    const fs::path dir = testsupport::TempDir("cli_moved");
    const fs::path whole = dir / "whole.wav";
    ASSERT_EQ(RunCli(LongRunArgs(whole)).exitCode, 0);
    const fs::path before = dir / "before";
    const fs::path after = dir / "after";
    fs::create_directory(before);
    CFrozenRun run(before / "l.wav");
    ASSERT_GT(run.pid, 0) << "no run could be caught midway";
    fs::rename(before, after);
    fs::create_directory(before);
    EXPECT_EQ(run.Resume(), 0);
    EXPECT_TRUE(fs::is_empty(before));
    EXPECT_TRUE(Slurp(after / "l.wav") == Slurp(whole)) << "the whole output, byte for byte";
    EXPECT_TRUE(testsupport::TempFilesBeside(after / "l.wav").empty());
}

// A run killed outright (SIGKILL) leaves its hidden file; the next run to that name removes
// it and says so in one line. The hidden file of a run that is still alive stays.
TEST(CliOutputSafety, TheNextRunRemovesAKilledRunsLeftoverButNotALiveRunsFile)
{
    const fs::path dir = testsupport::TempDir("cli_leftovers");
    const fs::path out = dir / "l.wav";
    {
        CFrozenRun killed(out);
        ASSERT_GT(killed.pid, 0) << "no run could be caught midway";
    }
    ASSERT_EQ(testsupport::TempFilesBeside(out).size(), 1u) << "the killed run's leftover";
    const std::vector<std::string> quick = {"wav", "extract", "-q", "-o", out.string(), Fixture("wav/pcm16.wav").string()};
    const auto next = RunCli(quick);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.err.find("removed 1 temporary file that a killed run left beside " + out.string()), std::string::npos)
        << next.err;
    EXPECT_EQ(std::count(next.err.begin(), next.err.end(), '\n'), 1) << next.err;
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    EXPECT_EQ(CleanOutputProblems(out), "");

    const fs::path held = dir / "held.wav";
    CFrozenRun live(held);
    ASSERT_GT(live.pid, 0) << "no run could be caught midway";
    const auto liveFiles = testsupport::TempFilesBeside(held);
    ASSERT_EQ(liveFiles.size(), 1u);
    std::vector<std::string> beside = quick;
    beside[4] = held.string();
    const auto alongside = RunCli(beside);
    EXPECT_EQ(alongside.exitCode, 0) << alongside.err;
    EXPECT_EQ(alongside.err.find("removed"), std::string::npos) << alongside.err;
    EXPECT_TRUE(fs::exists(liveFiles[0])) << "a live run's file is left alone";
    live.Kill();
    beside.push_back("--force");
    const auto after = RunCli(beside);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.err.find("removed 1 temporary file"), std::string::npos) << after.err;
    EXPECT_TRUE(testsupport::TempFilesBeside(held).empty());
}

// A stop signal already there when the process starts (held back until it can be handled)
// ends the run before anything is written, exit 128 + the signal; a signal the parent set
// to be ignored (nohup) stays ignored, also when it was pending, and the run completes.
TEST(CliOutputSafety, AStopSignalAtTheVeryStartEndsTheRunWithNothingWritten)
{
    struct Row {
        int signal;
        const char* name;
        bool ignoredByParent;
        int exitCode;
    };
    const std::vector<Row> rows = {
        {SIGINT, "INT", false, 128 + SIGINT},
        {SIGTERM, "TERM", false, 128 + SIGTERM},
        {SIGHUP, "HUP", false, 128 + SIGHUP},
        {SIGHUP, "HUP", true, 0},
    };
    const fs::path dir = testsupport::TempDir("cli_early");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.signal) + (row.ignoredByParent ? " ignored" : ""));
        const fs::path out = dir / (std::to_string(row.signal) + (row.ignoredByParent ? "_ignored" : "") + ".flv");
        // The signal is sent by the shell to itself while blocked, so clipwerk-cli starts
        // with it pending: it arrives at the first moment it can.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, row.signal);
        const auto previous = row.ignoredByParent ? std::signal(row.signal, SIG_IGN) : SIG_DFL;
        const pid_t pid = Spawn({"/bin/sh", "-c", "kill -s " + std::string(row.name) + " $$; exec \"$0\" \"$@\"",
                                 CLIPWERK_CLI, "flv", "extract", "-q", "-o", out.string(), Fixture("flv/flv1_mp3.flv").string()},
                                &blocked, !row.ignoredByParent);
        if (row.ignoredByParent) {
            std::signal(row.signal, previous);
        }
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitFor(pid), row.exitCode);
        EXPECT_EQ(fs::exists(out), row.exitCode == 0);
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    }
}

// Control characters in a file name reach the terminal escaped, in every kind of message
// that names a file; the run still uses the name's bytes as they are.
TEST(CliOutputSafety, ControlCharactersOfNamesReachTheTerminalEscaped)
{
    const fs::path dir = testsupport::TempDir("cli_control");
    const std::string odd = "a\x1b[2J\x07\nb\r";
    const std::string shown = "a\\x1b[2J\\x07\\x0ab\\x0d";
    const fs::path exists = dir / (odd + ".flv");
    const fs::path fifo = dir / (odd + ".wav");
    const fs::path damaged = dir / (odd + ".avi");
    std::ofstream(exists) << "old";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::ofstream(damaged) << "RIFF....AVI not really";
    const fs::path out = dir / "out.flv";
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Row> rows = {
        {"the output exists", {"flv", "extract", "-q", "-o", exists.string(), Fixture("flv/flv1_mp3.flv").string()}},
        {"an input is no regular file", {"wav", "extract", "-q", "-o", (dir / "o.wav").string(), fifo.string()}},
        {"info on a damaged file", {"info", damaged.string()}},
        {"the output is written", {"flv", "extract", "-q", "-o", (dir / (odd + "new.flv")).string(), Fixture("flv/flv1_mp3.flv").string()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = RunCli(row.args);
        for (const char raw : {'\x1b', '\x07', '\r'}) {
            EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
        }
        if (r.exitCode != 0) {
            EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(Slurp(exists), "old");
    EXPECT_EQ(CleanOutputProblems(dir / (odd + "new.flv")), "");
}

// File names are bytes: an input whose name is not UTF-8 is read, and the output is
// written under exactly the bytes given, never under a look-alike with U+FFFD.
TEST(CliOutputSafety, NamesThatAreNotUtf8AreUsedAsTheyAre)
{
    const fs::path dir = testsupport::TempDir("cli_bytes");
    const std::string lookAlike = "out\xef\xbf\xbd.flv";
    std::ofstream(dir / lookAlike) << "someone else's";
    fs::copy_file(Fixture("flv/flv1_mp3.flv"), dir / "in\xe9\xff.flv");
    const fs::path out = dir / "out\xe9.flv";
    const auto r = RunCli({"flv", "extract", "-q", "-o", out.string(), (dir / "in\xe9\xff.flv").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    EXPECT_EQ(Slurp(dir / lookAlike), "someone else's");
    const auto again = RunCli({"flv", "extract", "-q", "-f", "-o", out.string(), (dir / "in\xe9\xff.flv").string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Slurp(dir / lookAlike), "someone else's");
}

// An output that names an input through a link is refused with a line that says so.
TEST(CliOutputSafety, AnOutputThatIsAnInputIsNamedAsSuch)
{
    const fs::path dir = testsupport::TempDir("cli_is_input");
    fs::copy_file(Fixture("flv/flv1_mp3.flv"), dir / "in.flv");
    fs::create_symlink(dir / "in.flv", dir / "link.flv");
    const auto r = RunCli({"flv", "extract", "-q", "-f", "-o", (dir / "link.flv").string(), (dir / "in.flv").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("one of the input files"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(dir / "in.flv"), Slurp(Fixture("flv/flv1_mp3.flv")));
}

} // namespace
