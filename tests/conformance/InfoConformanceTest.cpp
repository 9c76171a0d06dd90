// `clipwerk-cli info` against what ffprobe counts in the same files.

#include "Oracle.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace conformance;
using testsupport::Fixture;

namespace {

struct InfoCase {
    std::string fixture;
    std::string container;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.fixture; }

std::vector<InfoCase> InfoCases()
{
    std::vector<InfoCase> cases;
#ifdef CLIPWERK_HAVE_FLV
    for (const char* f : {"flv/flv1_mp3.flv", "flv/video_only.flv", "flv/audio_only.flv", "flv/screen.flv",
                          "flv/h264_aac.flv", "flv/h264_bframes.flv", "flv/gst_flvmux.flv"}) {
        cases.push_back({f, "FLV"});
    }
#endif
#ifdef CLIPWERK_HAVE_AVI
    for (const char* f : {"avi/mpeg4_mp3.avi", "avi/mjpeg_pcm.avi", "avi/mpeg4_only.avi"}) {
        cases.push_back({f, "AVI"});
    }
    cases.push_back({"wav/pcm16.wav", "WAV"});
#endif
#ifdef CLIPWERK_HAVE_WMV
    for (const char* f : {"wmv/wmv2_wmav2.wmv", "wmv/wmav2_only.wma"}) {
        cases.push_back({f, "ASF"});
    }
#endif
    return cases;
}

class Info : public ::testing::TestWithParam<InfoCase> {};

TEST_P(Info, CountsFramesAndKeyFramesAsTheDemuxerDoes)
{
    const auto& c = GetParam();
    const auto r = RunCli({"info", Fixture(c.fixture).string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("container: " + c.container), std::string::npos) << r.out;

    const auto packets = FilePackets(Fixture(c.fixture));
    long long frames = 0;
    long long keys = 0;
    for (const auto& p : packets) {
        if (p.kind == 'v') {
            ++frames;
            keys += p.key ? 1 : 0;
        }
    }
    std::smatch m;
    if (frames == 0) {
        EXPECT_EQ(r.out.find(" video "), std::string::npos) << r.out;
    } else {
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(video .*, (\d+) frames, (\d+) key frames)"))) << r.out;
        // AVI headers count stored frames, empty (dropped) ones included, which the
        // demuxer does not hand out as packets.
        const std::string stored = testsupport::ProbeValue(Fixture(c.fixture), "stream=nb_frames", "v:0");
        EXPECT_EQ(std::stoll(m[1]), c.container == "AVI" && !stored.empty() && stored != "N/A" ? std::stoll(stored) : frames);
        EXPECT_EQ(std::stoll(m[2]), keys);
    }
    EXPECT_EQ(r.out.find(" audio ") != std::string::npos, StreamCount(Fixture(c.fixture), 'a') > 0) << r.out;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(duration: ([0-9.]+) s)"))) << r.out;
    const double probed = std::stod(testsupport::ProbeValue(Fixture(c.fixture), "format=duration"));
    EXPECT_NEAR(std::stod(m[1]), probed, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Files, Info, ::testing::ValuesIn(InfoCases()), [](const auto& info) {
    std::string name = info.param.fixture;
    for (char& ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

#ifdef CLIPWERK_HAVE_FLV
TEST(InfoFlv, AFileThatStartsLaterShowsItsStartAndTheDurationFromThere)
{
    // Two sound tags at 500 and 526 ms: the second lasts the average spacing too.
    const fs::path file = testsupport::TempDir("info_flv_start") / "late.flv";
    std::string b = std::string("FLV\x01\x04\x00\x00\x00\x09", 9) + std::string(4, '\0');
    for (int ms : {500, 526}) {
        b += std::string("\x08\x00\x00\x02", 4);
        b += static_cast<char>(ms >> 16);
        b += static_cast<char>(ms >> 8);
        b += static_cast<char>(ms);
        b += std::string("\x00\x00\x00\x00\x2e\x00", 6);
        b += std::string("\x00\x00\x00\x0d", 4);
    }
    std::ofstream(file, std::ios::binary) << b;
    const auto r = RunCli({"info", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("start: 0.500 s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("duration: 0.052 s"), std::string::npos) << r.out;
}
#endif

TEST(InfoErrors, AFileNoReaderTakesIsReportedAndTheOthersStillPrinted)
{
    const fs::path dir = testsupport::TempDir("info_errors");
    const fs::path junk = dir / "junk.bin";
    std::ofstream(junk) << "not a media file at all";
    const auto r = RunCli({"info", junk.string(), Fixture("flv/flv1_mp3.flv").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No.-003"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("container: FLV"), std::string::npos) << r.out;
}

} // namespace
