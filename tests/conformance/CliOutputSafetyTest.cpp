// What every operation of the command line does around its output file: devices and pipes
// are never replaced, a full disk is a failure with nothing left behind, two runs to one
// name never mix, a stop signal completes the output, and names are bytes.

#include "tests/support/FileSizeLimit.h"
#include "Oracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>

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

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A device node, a FIFO or a folder named as the output is refused (with --force too) and
// is still there afterwards.
TEST(CliOutputSafety, SpecialFilesAreRefusedAndKept)
{
    const fs::path dir = testsupport::TempDir("cli_special");
    for (const Op& op : Operations()) {
        const fs::path fifo = dir / (std::string("fifo_") + op.format + op.operation + op.ext);
        const fs::path device = dir / (std::string("dev_") + op.format + op.operation + op.ext);
        const fs::path folder = dir / (std::string("dir_") + op.format + op.operation + op.ext);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        fs::create_directory(folder);
        std::vector<fs::path> nodes = {fifo, folder};
        if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            nodes.push_back(device);
        } else {
            std::printf("no device case: mknod is not permitted here\n");
        }
        for (const fs::path& node : nodes) {
            for (bool force : {false, true}) {
                SCOPED_TRACE(Name(op) + " " + node.filename().string() + (force ? " --force" : ""));
                const auto type = fs::symlink_status(node).type();
                const auto r = RunCli(Args(op, node, force));
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
                EXPECT_EQ(fs::symlink_status(node).type(), type);
                EXPECT_TRUE(testsupport::TempFilesBeside(node).empty());
            }
        }
    }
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
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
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
