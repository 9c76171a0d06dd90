#include "io/FileIo.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

// A device, FIFO, socket or folder under the output name is refused and stays there.
TEST(OutputFile, NamesThatAreNoRegularFileAreRefusedAndKept)
{
    const fs::path dir = testsupport::TempDir("output_special");
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }},
        {"device", [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"socket",
         [](const fs::path& p) {
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
             const bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             close(s);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path node = dir / c.name;
        if (!c.make(node)) {
            std::printf("skipped %s: cannot make one here (%s)\n", c.name, std::strerror(errno));
            continue;
        }
        const auto type = fs::symlink_status(node).type();
        CFileWriter w;
        EXPECT_EQ(w.Create(node.wstring()), kOutputNotRegular);
        EXPECT_FALSE(w.IsOpen());
        EXPECT_EQ(fs::symlink_status(node).type(), type);

        // One that appears while the output is written is not replaced either.
        const fs::path later = dir / (std::string(c.name) + "_later");
        ASSERT_EQ(w.Create(later.wstring()), 0);
        ASSERT_TRUE(w.Write("data", 4));
        ASSERT_TRUE(c.make(later));
        EXPECT_EQ(w.Close(), kOutputNotRegular);
        EXPECT_EQ(fs::symlink_status(later).type(), type);
        EXPECT_TRUE(testsupport::TempFilesBeside(later).empty());
    }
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
