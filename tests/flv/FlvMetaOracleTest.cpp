// The rebuilt onMetaData tag as other tools read it: the values they show, the key-frame
// index a player seeks by, and a seek into the middle of a joined file.
#include "FlvTestUtil.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace flvtest;
using testsupport::Fixture;

namespace {

std::map<std::string, std::string> FormatTags(const std::filesystem::path& file)
{
    const auto r = testsupport::Run(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=noprint_wrappers=1", file.string()});
    std::map<std::string, std::string> tags;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (line.rfind("TAG:", 0) == 0 && eq != std::string::npos) {
            tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
    }
    return tags;
}

// Packets (pts in seconds, key flag) of the video from a seek to t, as ffprobe reads them.
std::vector<std::pair<double, bool>> VideoPacketsFrom(const std::filesystem::path& file, double t, int count)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-read_intervals",
                                     std::to_string(t) + "%+#" + std::to_string(count), "-select_streams", "v",
                                     "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<std::pair<double, bool>> packets;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            packets.emplace_back(std::stod(line.substr(0, comma)), line.find('K', comma) != std::string::npos);
        }
    }
    return packets;
}

} // namespace

TEST(FlvMetaDataOracle, JoinedOutputCarriesTheValuesAndAnExactKeyFrameIndex)
{
    const auto dir = TestDir("flv_meta_oracle");
    const std::vector<std::string> parts = {"flv1_mp3", "flv1_mp3_b", "flv1_mp3"};
    CFlvFile main;
    ASSERT_EQ(main.Open(W(Fixture("flv/" + parts[0] + ".flv"))), 0);
    std::vector<std::unique_ptr<CFlvFile>> others;
    for (size_t i = 1; i < parts.size(); ++i) {
        others.push_back(std::make_unique<CFlvFile>());
        ASSERT_EQ(others.back()->Open(W(Fixture("flv/" + parts[i] + ".flv"))), 0);
        ASSERT_EQ(main.Add(others.back().get(), true), 0);
    }
    const auto out = dir / "joined.flv";
    ASSERT_EQ(main.SaveAs(W(out)), 0);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");

    const Bytes bytes = Slurp(out);
    const ParsedFlv parsed = ParseFlv(bytes);
    ASSERT_TRUE(parsed.complete);
    const ParsedMeta m = ParseMeta(parsed.tags.at(0).body);
    ASSERT_TRUE(m.wellFormed);
    std::map<std::string, double> values(m.properties.begin(), m.properties.end());

    // Every entry is the position and time of a video key frame of the output, all of them.
    std::vector<double> keyTimes;
    std::vector<double> keyPositions;
    for (const ParsedTag& t : parsed.tags) {
        if (t.type == 9 && (uint8_t(t.body.at(0)) >> 4) == 1) {
            keyTimes.push_back(t.timestamp / 1000.0);
            keyPositions.push_back(double(t.offset));
        }
    }
    ASSERT_GE(keyTimes.size(), 3u);
    EXPECT_EQ(m.filePositions, keyPositions);
    EXPECT_EQ(m.times, keyTimes);

    // What ffprobe shows; the rest it takes for the streams.
    const auto tags = FormatTags(out);
    EXPECT_EQ(tags.at("hasVideo"), "true");
    EXPECT_EQ(tags.at("hasAudio"), "true");
    EXPECT_EQ(std::stod(tags.at("lastkeyframetimestamp")), std::round(keyTimes.back()));
    EXPECT_DOUBLE_EQ(values.at("lastkeyframetimestamp"), keyTimes.back());
    EXPECT_EQ(values.at("filesize"), double(bytes.size()));
    EXPECT_EQ(std::to_string(int(values.at("audiosamplerate"))), testsupport::ProbeValue(out, "stream=sample_rate", "a:0"));
    EXPECT_EQ(values.at("stereo") == 1 ? "2" : "1", testsupport::ProbeValue(out, "stream=channels", "a:0"));

    // A seek into the middle starts at the key frame the index names at or before it, and
    // decodes from there without an error.
    const double middle = (keyTimes.front() + keyTimes.back()) / 2 + 0.3;
    double expected = keyTimes.front();
    for (double t : keyTimes) {
        if (t <= middle) {
            expected = t;
        }
    }
    const auto packets = VideoPacketsFrom(out, middle, 3);
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets[0].second);
    EXPECT_NEAR(packets[0].first, expected, 0.0015);
    const auto decode = testsupport::Run({"ffmpeg", "-v", "error", "-ss", std::to_string(middle), "-i", out.string(),
                                          "-frames:v", "10", "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
}
