// The command line's own behaviour: usage, help, output names, existing outputs, refusals.

#include "Oracle.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

TEST(CliBehaviour, HelpAndVersion)
{
    const auto help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: clipwerk-cli"), std::string::npos);
    EXPECT_NE(help.out.find("flv extract"), std::string::npos);
    const auto version = RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("clipwerk-cli ", 0), 0u);
}

TEST(CliBehaviour, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"flv"},
        {"mpeg", "link", "a", "b"},
        {"flv", "glue", "a.flv"},
        {"flv", "link", "only-one.flv"},                              // a connection needs two FLV files
        {"flv", "split-video"},                                       // no input
        {"flv", "split-video", "a.flv", "b.flv"},                     // one input only
        {"flv", "split-video", "a.flv", "--from", "0:00:01"},         // no range for a separation
        {"flv", "extract", "a.flv", "--from", "0:61:00"},             // minutes 0 to 59
        {"flv", "extract", "a.flv", "--to", "0:00:00.1234"},
        {"info"},
    };
    for (const auto& args : cases) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find("usage: clipwerk-cli"), std::string::npos) << r.err;
    }
}

TEST(CliBehaviour, OutputNameFollowsThePanelRules)
{
    const fs::path dir = testsupport::TempDir("cli_names");
    const fs::path input = dir / "Clip.FLV";
    fs::copy_file(Fixture("flv/flv1_mp3.flv"), input);
    const fs::path second = dir / "second.flv";
    fs::copy_file(Fixture("flv/flv1_mp3_b.flv"), second);
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"flv", "split-video", input.string()}, "Clip_cut.avi"},
        {{"flv", "split-audio", input.string()}, "Clip_cut.mp3"},
        {{"flv", "extract", input.string()}, "Clip_extr.flv"},
        {{"flv", "link", input.string(), second.string()}, "Clip_link.flv"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.push_back("-q");
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / c.expected)) << c.expected;
    }
}

#if defined(CLIPWERK_HAVE_AVI) && defined(CLIPWERK_HAVE_WMV)
TEST(CliBehaviour, OutputNamesOfTheOtherFormats)
{
    const fs::path dir = testsupport::TempDir("cli_names_more");
    fs::copy_file(Fixture("avi/mjpeg_pcm.avi"), dir / "Movie.AVI");
    fs::copy_file(Fixture("wav/pcm16.wav"), dir / "Sound.WAV");
    fs::copy_file(Fixture("wmv/wmv1_wmav1.wmv"), dir / "Clip.wmv");
    const std::string movie = (dir / "Movie.AVI").string();
    const std::string clip = (dir / "Clip.wmv").string();
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"avi", "split-audio", movie}, "Movie_cut.wav"},
        {{"avi", "union", movie, (dir / "Sound.WAV").string()}, "Movie_comb.avi"},
        {{"avi", "extract", movie}, "Movie_extr.avi"},
        {{"wav", "link", (dir / "Sound.WAV").string()}, "Sound_link.wav"},
        {{"wmv", "split-audio", clip}, "Clip_cut.wma"},
        {{"wmv", "union", clip, clip}, "Clip_comb.wmv"},
        {{"wma", "link", clip}, "Clip_link.wmv"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.push_back("-q");
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / c.expected)) << c.expected;
    }
}
#endif

TEST(CliBehaviour, AnExistingOutputNeedsForce)
{
    const fs::path dir = testsupport::TempDir("cli_force");
    const fs::path out = dir / "out.flv";
    std::ofstream(out) << "keep me";
    const auto refused = RunCli({"flv", "extract", Fixture("flv/flv1_mp3.flv").string(), "-o", out.string(), "-q"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadAll(out), "keep me");

    const auto forced =
        RunCli({"flv", "extract", Fixture("flv/flv1_mp3.flv").string(), "-o", out.string(), "-q", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(HashesOf(out, 'v'), HashesOf(Fixture("flv/flv1_mp3.flv"), 'v'));
}

TEST(CliBehaviour, AnOutputThatIsAnInputIsRefusedEvenWithForce)
{
    const fs::path dir = testsupport::TempDir("cli_same");
    const fs::path a = dir / "a.flv";
    fs::copy_file(Fixture("flv/flv1_mp3.flv"), a);
    const std::string before = ReadAll(a);
    const auto r = RunCli({"flv", "link", a.string(), Fixture("flv/flv1_mp3_b.flv").string(), "-o",
                           (dir / "." / "a.flv").string(), "--force", "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No.9002"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(a), before);
}

TEST(CliBehaviour, ASeparationOfAMissingKindSucceedsWithAWarning)
{
    const fs::path dir = testsupport::TempDir("cli_missing_kind");
    const auto r = RunCli({"flv", "split-video", Fixture("flv/audio_only.flv").string(), "-o", (dir / "v.avi").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("warning: nothing was written"), std::string::npos) << r.err;
    const auto fine = RunCli({"flv", "split-video", Fixture("flv/video_only.flv").string(), "-o", (dir / "w.avi").string()});
    EXPECT_EQ(fine.err.find("warning"), std::string::npos) << fine.err;
}

TEST(CliBehaviour, ANamedPipeOrAFolderIsRefusedWithoutWaiting)
{
    const fs::path dir = testsupport::TempDir("cli_pipe");
    const fs::path pipe = dir / "pipe.flv";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& input : {pipe, dir}) {
        const auto r = RunCli({"flv", "extract", input.string(), "-o", (dir / "out.flv").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
    }
    const auto info = RunCli({"info", pipe.string()});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "out.flv"));
}

TEST(CliBehaviour, ErrorsFollowTheLocale)
{
    const fs::path dir = testsupport::TempDir("cli_locale");
    const std::string missing = (dir / "none.flv").string();
    const std::string out = (dir / "out.flv").string();
    const auto english = testsupport::Run({"env", "LC_ALL=C", CLIPWERK_CLI, "flv", "extract", missing, "-o", out});
    EXPECT_NE(english.err.find("Error No.9001\nOpen failure of file"), std::string::npos) << english.err;
    const auto japanese =
        testsupport::Run({"env", "LC_ALL=ja_JP.UTF-8", CLIPWERK_CLI, "flv", "extract", missing, "-o", out});
    EXPECT_NE(japanese.err.find("エラーNo.9001\nファイルのオープン失敗"), std::string::npos) << japanese.err;
}

} // namespace

#ifdef CLIPWERK_HAVE_AVI
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// Ctrl-C and the other stop signals: CliOutputSafetyTest.cpp, StopSignalsCompleteTheOutput.

} // namespace
#endif

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// stderr of a run on a terminal (a pseudo-terminal here), as the user sees it.
std::string TerminalOutput(std::vector<std::string> args)
{
    args.insert(args.begin(), CLIPWERK_CLI);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            break;   // EIO once the child has closed the terminal
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(CliBehaviour, ProgressOnATerminalIsThePanelsStatusLine)
{
    const fs::path dir = testsupport::TempDir("cli_progress");
    const std::string shown =
        TerminalOutput({"flv", "link", Fixture("flv/flv1_mp3.flv").string(), Fixture("flv/flv1_mp3_b.flv").string(),
                        "-o", (dir / "l.flv").string()});
    // The line starts as "  0 %" and ends as "100 %", rewritten in place.
    EXPECT_NE(shown.find("\r  0 %"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r100 %"), std::string::npos) << shown;
    const std::string quiet =
        TerminalOutput({"flv", "link", Fixture("flv/flv1_mp3.flv").string(), Fixture("flv/flv1_mp3_b.flv").string(),
                        "-o", (dir / "q.flv").string(), "--quiet"});
    EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;
    EXPECT_TRUE(fs::exists(dir / "q.flv"));
}

TEST(CliBehaviour, NoProgressWhenStderrIsNoTerminal)
{
    // Only the line that says where the cut lands, before the run.
    const fs::path dir = testsupport::TempDir("cli_no_terminal");
    const auto r = RunCli({"flv", "extract", Fixture("flv/flv1_mp3.flv").string(), "-o", (dir / "e.flv").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "clipwerk-cli: Cut 0:00:00.000 \xE2\x80\x93 0:00:03.030 (starts at the key frame at 0:00:00.000)\n");
}

} // namespace
