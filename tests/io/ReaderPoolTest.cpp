// Many open readers, few descriptors: a reader gives its descriptor back when others read
// and takes it again for its next read, from the same file or not at all.
#include "io/FileIo.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace clipwerk::io;

namespace {

size_t DescriptorsOfTheProcess()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

void Write(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::string ReadAll(const CFileReader& r)
{
    std::string s(static_cast<size_t>(r.Size()), '\0');
    return r.ReadAt(0, s.data(), s.size()) ? s : std::string("<failed>");
}

} // namespace

TEST(ReaderPool, AThousandOpenReadersHoldOnlyAFewDescriptors)
{
    const auto dir = testsupport::TempDir("readerpool_many");
    const size_t baseline = DescriptorsOfTheProcess();
    std::vector<std::unique_ptr<CFileReader>> readers;
    for (int i = 0; i < 1000; ++i) {
        const std::string number = std::to_string(i);
        auto path = dir / "f";   // appended piecewise: GCC 12 warns falsely on "f" + string
        path += number;
        Write(path, std::string("file ").append(number));
        readers.push_back(std::make_unique<CFileReader>());
        ASSERT_EQ(readers.back()->Open(path.wstring()), 0) << i;
    }
    EXPECT_LE(DescriptorsOfTheProcess(), baseline + CFileReader::kMaxOpenDescriptors);
    // Each reads its own file, in and out of the order they were opened in.
    for (int i = 999; i >= 0; i -= 7) {
        EXPECT_EQ(ReadAll(*readers[static_cast<size_t>(i)]), "file " + std::to_string(i));
    }
    for (int i = 0; i < 1000; i += 3) {
        EXPECT_TRUE(readers[static_cast<size_t>(i)]->IsOpen());
        EXPECT_EQ(ReadAll(*readers[static_cast<size_t>(i)]), "file " + std::to_string(i));
    }
    EXPECT_LE(DescriptorsOfTheProcess(), baseline + CFileReader::kMaxOpenDescriptors);
    EXPECT_LE(CFileReader::OpenDescriptors(), CFileReader::kMaxOpenDescriptors);
    readers.clear();
    EXPECT_EQ(DescriptorsOfTheProcess(), baseline);
}

TEST(ReaderPool, AFileReplacedOrRemovedWhileItsDescriptorWasGivenBackIsNotRead)
{
    const auto dir = testsupport::TempDir("readerpool_replaced");
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& path);
    };
    const Case cases[] = {
        {"replaced", [](const std::filesystem::path& p) {
             Write(p.string() + ".new", "other");
             std::filesystem::rename(p.string() + ".new", p);
         }},
        {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        Write(path, "first");
        CFileReader reader;
        ASSERT_EQ(reader.Open(path.wstring()), 0);
        // Others take every descriptor of the pool, so the reader gives its own back.
        std::vector<std::unique_ptr<CFileReader>> others;
        for (size_t i = 0; i < CFileReader::kMaxOpenDescriptors; ++i) {
            const auto other = dir / (std::string(c.name) + std::to_string(i));
            Write(other, "x");
            others.push_back(std::make_unique<CFileReader>());
            ASSERT_EQ(others.back()->Open(other.wstring()), 0);
        }
        ASSERT_FALSE(reader.HoldsDescriptor()) << c.name;
        c.change(path);
        char byte = 0;
        EXPECT_FALSE(reader.ReadAt(0, &byte, 1)) << c.name;
        EXPECT_NE(reader.LastError(), 0) << c.name;
    }
}
