#include "FlvTestUtil.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace flvtest;

namespace {

std::filesystem::path Dir()
{
    return TestDir("flv_write");
}

FlvBuilder AudioVideo()
{
    FlvBuilder b(0x05);
    b.H263(0, true, "key-frame").Audio(0, "a0").H263(40, false, "inter").Audio(26, "a1").H263(80, false, "x");
    return b;
}

ParsedFlv SaveAndParse(CFlvFile& f, const std::string& name, CFlvProcess* progress = nullptr)
{
    const auto out = Dir() / name;
    EXPECT_EQ(f.SaveAs(W(out), progress), 0);
    return ParseFlv(Slurp(out));
}

} // namespace

TEST(FlvSaveAs, WritesHeaderMetadataAndEveryTagWithRecomputedSizes)
{
    const FlvBuilder in = AudioVideo();
    CFlvFile f;
    ASSERT_EQ(f.Open(W(in.Write(Dir() / "av.flv"))), 0);
    const ParsedFlv out = SaveAndParse(f, "av_out.flv");
    const ParsedFlv src = ParseFlv(in.bytes());
    ASSERT_TRUE(out.complete);
    EXPECT_EQ(out.header, src.header);
    EXPECT_EQ(out.firstPreviousTagSize, 0u);
    ASSERT_EQ(out.tags.size(), src.tags.size() + 1);
    EXPECT_EQ(out.tags[0].type, 18);
    EXPECT_EQ(out.tags[0].timestamp, 0u);
    for (size_t i = 0; i < src.tags.size(); ++i) {
        const ParsedTag& o = out.tags[i + 1];
        EXPECT_EQ(o.type, src.tags[i].type);
        EXPECT_EQ(o.body, src.tags[i].body);
        EXPECT_EQ(o.previousTagSize, o.dataSize + 11);
    }
}

struct MetaCase {
    const char* name;
    uint8_t flags;
    uint32_t dataSize;
    uint32_t count;
    std::vector<std::string> properties; // numbers and booleans; the key-frame index with video
};

class MetaDataTag : public testing::TestWithParam<MetaCase> {};

TEST_P(MetaDataTag, HasThePropertiesOfTheStreamsTheHeaderAnnounces)
{
    const MetaCase& c = GetParam();
    FlvBuilder b(c.flags);
    if (c.flags & FlvBuilder::kVideo) {
        b.H263(0, true).H263(40, false);
    }
    if (c.flags & FlvBuilder::kAudio) {
        b.Audio(0, "a").Audio(26, "b");
    }
    CFlvFile f;
    ASSERT_EQ(f.Open(W(b.Write(Dir() / (std::string(c.name) + ".flv")))), 0);
    const ParsedFlv out = SaveAndParse(f, std::string(c.name) + "_out.flv");
    ASSERT_FALSE(out.tags.empty());
    const ParsedTag& meta = out.tags[0];
    EXPECT_EQ(meta.dataSize, c.dataSize);
    EXPECT_EQ(meta.previousTagSize, c.dataSize + 11);
    EXPECT_EQ(meta.body.substr(0, 13), Bytes("\x02\x00\x0A" "onMetaData", 13));
    const ParsedMeta m = ParseMeta(meta.body);
    std::vector<std::string> names;
    for (const auto& p : m.properties) {
        names.push_back(p.first);
    }
    EXPECT_TRUE(m.wellFormed);
    EXPECT_EQ(m.arrayCount, c.count);
    EXPECT_EQ(names, c.properties);
    EXPECT_EQ(m.hasKeyFrames, (c.flags & FlvBuilder::kVideo) != 0);
}

// The eight values keep their order; what players seek and show by follows them.
INSTANTIATE_TEST_SUITE_P(
    Flv, MetaDataTag,
    testing::Values(MetaCase{"meta_av", 0x05, 363, 15,
                             {"audiocodecid", "audiodatarate", "videocodecid", "framerate", "videodatarate", "height",
                              "width", "duration", "hasVideo", "hasAudio", "filesize", "audiosamplerate", "stereo",
                              "lastkeyframetimestamp"}},
                    MetaCase{"meta_audio", 0x04, 166, 8,
                             {"audiocodecid", "audiodatarate", "duration", "hasVideo", "hasAudio", "filesize",
                              "audiosamplerate", "stereo"}},
                    MetaCase{"meta_video", 0x01, 280, 11,
                             {"videocodecid", "framerate", "videodatarate", "height", "width", "duration", "hasVideo",
                              "hasAudio", "filesize", "lastkeyframetimestamp"}}),
    [](const testing::TestParamInfo<MetaCase>& info) { return std::string(info.param.name); });

TEST(FlvSaveAs, MetadataValuesAreTheRebuiltOnes)
{
    FlvBuilder b(0x04);
    b.Audio(0, Bytes(49, 'a'), 0x2E).Audio(50, Bytes(49, 'a'), 0x2F);
    CFlvFile f;
    ASSERT_EQ(f.Open(W(b.Write(Dir() / "meta_values.flv"))), 0);
    const auto out = Dir() / "meta_values_out.flv";
    ASSERT_EQ(f.SaveAs(W(out)), 0);
    const auto props = MetaProperties(ParseFlv(Slurp(out)).tags.at(0).body);
    const std::vector<std::pair<std::string, double>> expected = {
        {"audiocodecid", 2}, {"audiodatarate", 8.0}, {"duration", 0.1},
        {"hasVideo", 0}, {"hasAudio", 1}, {"filesize", double(std::filesystem::file_size(out))},
        {"audiosamplerate", 44100}, {"stereo", 0}};
    EXPECT_EQ(props, expected);
}

struct KeyIndexCase {
    const char* name;
    int joinedCopies; // files appended to the first
    int stopAt;       // callback index that stops the save, or -1
};

class KeyFrameIndex : public testing::TestWithParam<KeyIndexCase> {};

// Every entry names a video key frame of the output by its exact position and time.
TEST_P(KeyFrameIndex, PointsAtTheKeyFramesOfTheOutput)
{
    const KeyIndexCase& c = GetParam();
    FlvBuilder b(0x05);
    b.Audio(0, "a0").H263(0, true, "k0").H263(40, false, "i1").Audio(26, "a1").H263(80, true, Bytes(300, 'k'))
        .H263(120, false, "i3").Audio(52, "a2").H263(160, true, "k4");
    const auto in = b.Write(Dir() / (std::string(c.name) + ".flv"));
    CFlvFile f;
    ASSERT_EQ(f.Open(W(in)), 0);
    std::vector<std::unique_ptr<CFlvFile>> others;
    for (int i = 0; i < c.joinedCopies; ++i) {
        others.push_back(std::make_unique<CFlvFile>());
        ASSERT_EQ(others.back()->Open(W(in)), 0);
        ASSERT_EQ(f.Add(others.back().get(), true), 0);
    }
    Progress progress(c.stopAt);
    const auto out = Dir() / (std::string(c.name) + "_out.flv");
    ASSERT_EQ(f.SaveAs(W(out), &progress), 0);
    const Bytes bytes = Slurp(out);
    const ParsedFlv parsed = ParseFlv(bytes);
    ASSERT_TRUE(parsed.complete);
    const ParsedMeta m = ParseMeta(parsed.tags.at(0).body);
    ASSERT_TRUE(m.wellFormed);
    std::vector<double> keyPositions;
    std::vector<double> keyTimes;
    for (const ParsedTag& t : parsed.tags) {
        if (t.type == 9 && (uint8_t(t.body.at(0)) >> 4) == 1) {
            keyPositions.push_back(double(t.offset));
            keyTimes.push_back(t.timestamp / 1000.0);
        }
    }
    std::map<std::string, double> values(m.properties.begin(), m.properties.end());
    EXPECT_EQ(values["filesize"], double(bytes.size()));
    EXPECT_EQ(values["hasVideo"], 1);
    if (keyPositions.empty()) {
        // Stopped before any key frame: the entries name the one tag that was written.
        ASSERT_EQ(parsed.tags.size(), 2u);
        for (double p : m.filePositions) {
            EXPECT_EQ(p, double(parsed.tags[1].offset));
        }
        EXPECT_EQ(values["lastkeyframetimestamp"], 0);
        return;
    }
    // The room is reserved for every key frame of the whole save; a stopped one repeats its
    // last written key frame in the rest.
    const size_t reserved = 3 * (1 + size_t(c.joinedCopies));
    ASSERT_EQ(m.filePositions.size(), reserved);
    ASSERT_EQ(m.times.size(), reserved);
    for (size_t k = 0; k < reserved; ++k) {
        const size_t expect = std::min(k, keyPositions.size() - 1);
        EXPECT_EQ(m.filePositions[k], keyPositions[expect]) << k;
        EXPECT_DOUBLE_EQ(m.times[k], keyTimes[expect]) << k;
    }
    EXPECT_DOUBLE_EQ(values["lastkeyframetimestamp"], keyTimes.back());
    if (c.stopAt < 0) {
        EXPECT_EQ(keyPositions.size(), reserved);
    }
}

INSTANTIATE_TEST_SUITE_P(Flv, KeyFrameIndex,
                         testing::Values(KeyIndexCase{"one_file", 0, -1}, KeyIndexCase{"three_joined", 2, -1},
                                         KeyIndexCase{"stopped_after_two_key_frames", 1, 4},
                                         KeyIndexCase{"stopped_before_a_key_frame", 0, 0}),
                         [](const testing::TestParamInfo<KeyIndexCase>& info) { return std::string(info.param.name); });

class ExtraHeaderBytes : public testing::TestWithParam<std::string> {};

TEST_P(ExtraHeaderBytes, AreWrittenBack)
{
    FlvBuilder b(0x04, GetParam());
    b.Audio(0, "a").Audio(26, "b");
    CFlvFile f;
    ASSERT_EQ(f.Open(W(b.Write(Dir() / "extra.flv"))), 0);
    const ParsedFlv out = SaveAndParse(f, "extra_out.flv");
    EXPECT_EQ(out.header, b.bytes().substr(0, 9 + GetParam().size()));
    EXPECT_TRUE(out.complete);
}

INSTANTIATE_TEST_SUITE_P(Flv, ExtraHeaderBytes, testing::Values("", "AB", "WXYZ"));

TEST(FlvSaveAs, CallbackStoppingAtTheFirstTagLeavesHeaderMetadataAndOneTag)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(W(AudioVideo().Write(Dir() / "stop.flv"))), 0);
    Progress stop(0);
    const ParsedFlv out = SaveAndParse(f, "stop_out.flv", &stop);
    EXPECT_TRUE(out.complete);
    ASSERT_EQ(out.tags.size(), 2u);
    EXPECT_EQ(out.tags[1].type, 9);
    EXPECT_EQ(stop.calls, (std::vector<std::pair<int, int>>{{0, 5}}));
}

TEST(FlvSaveAs, CallbackSeesEveryTagInOrder)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(W(AudioVideo().Write(Dir() / "progress.flv"))), 0);
    Progress all;
    SaveAndParse(f, "progress_out.flv", &all);
    EXPECT_EQ(all.calls, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
}

TEST(FlvSaveAs, SavingTwiceGivesIdenticalFiles)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(W(AudioVideo().Write(Dir() / "twice.flv"))), 0);
    ASSERT_EQ(f.SaveAs(W(Dir() / "twice_1.flv")), 0);
    ASSERT_EQ(f.SaveAs(W(Dir() / "twice_2.flv")), 0);
    EXPECT_EQ(Slurp(Dir() / "twice_1.flv"), Slurp(Dir() / "twice_2.flv"));
}

TEST(FlvSaveAs, CopiesEmptyAndLargePayloads)
{
    // DataSize 1: only the audio header byte. 10000 bytes: several buffer pieces.
    Bytes big(10000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    FlvBuilder b(0x04);
    b.Audio(0, "").Audio(26, big).Audio(52, "z");
    CFlvFile f;
    ASSERT_EQ(f.Open(W(b.Write(Dir() / "payloads.flv"))), 0);
    const ParsedFlv out = SaveAndParse(f, "payloads_out.flv");
    ASSERT_EQ(out.tags.size(), 4u);
    EXPECT_EQ(out.tags[1].body, "\x2E");
    EXPECT_EQ(out.tags[2].body, "\x2E" + big);
    EXPECT_EQ(out.tags[3].body, "\x2Ez");
}

TEST(FlvSaveAs, KeepsStreamIdAndDataSizeOfEachTag)
{
    Bytes raw = FlvBuilder(0x04).Audio(0, "a").Audio(26, "b").bytes();
    raw[13 + 8 + 2] = 0x07; // StreamID of the first tag
    const auto in = Dir() / "streamid.flv";
    std::ofstream(in, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
    CFlvFile f;
    ASSERT_EQ(f.Open(W(in)), 0);
    const ParsedFlv out = SaveAndParse(f, "streamid_out.flv");
    EXPECT_EQ(out.tags.at(1).streamId, 7u);
    EXPECT_EQ(out.tags.at(1).dataSize, 2u);
}

TEST(FlvSaveAs, RefusesToOverwriteItsSourceFile)
{
    const Bytes original = AudioVideo().bytes();
    const auto in = AudioVideo().Write(Dir() / "self.flv");
    const auto link = Dir() / "self_link.flv";
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(in, link);
    CFlvFile f;
    ASSERT_EQ(f.Open(W(in)), 0);
    for (const auto& target : {in, link}) {
        EXPECT_EQ(f.SaveAs(W(target)), 9002);
        EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()).substr(0, 30),
                  std::string("出力先のファイルが入力ファイルと同じため書き込めません。").substr(0, 30));
        EXPECT_EQ(Slurp(in), original);
    }
}

TEST(FlvSaveAs, RefusesToOverwriteAFileThatJoinedTagsComeFrom)
{
    const auto a = AudioVideo().Write(Dir() / "join_a.flv");
    const auto b = AudioVideo().Write(Dir() / "join_b.flv");
    CFlvFile first;
    CFlvFile second;
    ASSERT_EQ(first.Open(W(a)), 0);
    ASSERT_EQ(second.Open(W(b)), 0);
    ASSERT_EQ(first.Add(&second, true), 0);
    EXPECT_EQ(first.SaveAs(W(b)), 9002);
    EXPECT_EQ(Slurp(b), AudioVideo().bytes());
}

TEST(FlvSaveAs, UncreatableOutputGives9002WithTheSystemText)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(W(AudioVideo().Write(Dir() / "nodir.flv"))), 0);
    EXPECT_EQ(f.SaveAs(W(Dir() / "no" / "such" / "dir.flv")), 9002);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()), "FLVファイル作成時にエラーが発生しました。( 2 : No such file or directory)");
}

TEST(FlvSaveAs, FullDiskIsAFailureAndTheChainNamesTheTag)
{
    // A payload larger than the output buffer meets the full disk inside its tag.
    FlvBuilder b(0x01);
    b.H263(0, true, Bytes(3u << 20, 'v')).H263(40, false, "x");
    CFlvFile f;
    ASSERT_EQ(f.Open(W(b.Write(Dir() / "full.flv"))), 0);
    EXPECT_EQ(SaveFull(f, &CFlvFile::SaveAs), 9020);
    const std::string text = Narrow(f.GetErrorMessageFormatted());
    EXPECT_EQ(text,
              "FLVタグ出力時にエラーが発生しました。\n詳細エラー:\n"
              "FLVデータ出力時にエラーが発生しました。\n"
              "FLV映像データ出力時にファイル書き込みエラーが発生しました。\n"
              "ビデオパケットのRAWDATA出力中にエラーが発生しました。\n"
              "RAWDATA出力中にファイル書き込みエラーが発生しました。( 27 : File too large)");
}

TEST(FlvSaveAs, FullDiskAtTheLastFlushIsStillAFailure)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(W(AudioVideo().Write(Dir() / "full_small.flv"))), 0);
    EXPECT_EQ(SaveFull(f, &CFlvFile::SaveAs), 9020);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()),
              "FLVファイル出力の終了時にファイル書き込みエラーが発生しました。( 27 : File too large)");
}

TEST(FlvSaveAs, FailedSaveRemovesItsOutput)
{
    // The source shrinks after opening, past what the reader already holds in memory.
    const auto in = Dir() / "removed.flv";
    FlvBuilder b(0x01);
    b.H263(0, true, Bytes(3u << 20, 'v')).H263(40, false, "x");
    b.Write(in);
    CFlvFile f;
    ASSERT_EQ(f.Open(W(in)), 0);
    ASSERT_EQ(truncate(in.c_str(), 2u << 20), 0);
    const auto out = Dir() / "removed_out.flv";
    EXPECT_EQ(f.SaveAs(W(out)), 9020);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(Narrow(f.GetErrorMessageFormatted()).find("RAWDATA出力中にファイル読み込みエラーが発生しました。(ファイルが途中で終わっています。)"),
              std::string::npos);
}

TEST(FlvSaveAs, NonAsciiPathsReachTheFileSystemAsUtf8)
{
    AudioVideo().Write(Dir() / u8"入力.flv");
    CFlvFile f;
    ASSERT_EQ(f.Open(W(Dir()) + L"/入力.flv"), 0);
    ASSERT_EQ(f.SaveAs(W(Dir()) + L"/出力.flv"), 0);
    EXPECT_EQ(Slurp(Dir() / u8"出力.flv").substr(0, 3), "FLV");
}

// Past a few open inputs a join's inputs give their descriptor back and are reopened when
// their payloads are copied; one replaced meanwhile by another file is not read.
TEST(FlvSaveAs, JoinedInputReplacedAfterOpeningIsNotRead)
{
    const FlvBuilder in = AudioVideo();
    constexpr int kInputs = 12;
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < kInputs; ++i) {
        paths.push_back(in.Write(Dir() / ("part" + std::to_string(i) + ".flv")));
    }
    CFlvFile main;
    ASSERT_EQ(main.Open(W(paths[0])), 0);
    std::vector<std::unique_ptr<CFlvFile>> others;
    for (int i = 1; i < kInputs; ++i) {
        others.push_back(std::make_unique<CFlvFile>());
        ASSERT_EQ(others.back()->Open(W(paths[size_t(i)])), 0);
        ASSERT_EQ(main.Add(others.back().get(), true), 0);
    }
    const auto joined = Dir() / "parts_joined.flv";
    ASSERT_EQ(main.SaveAs(W(joined)), 0);
    ASSERT_TRUE(ParseFlv(Slurp(joined)).complete);

    // Same name and bytes, another file.
    const auto copy = Dir() / "replacement.flv";
    in.Write(copy);
    std::filesystem::rename(copy, paths.back());
    const auto out = Dir() / "parts_replaced.flv";
    EXPECT_EQ(main.SaveAs(W(out)), 9020);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(Narrow(main.GetErrorMessageFormatted()).find("FLVファイルが読み込み後に置き換えられたため、データを読み込めません。"),
              std::string::npos);
}
