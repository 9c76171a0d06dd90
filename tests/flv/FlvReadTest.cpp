#include "FlvTestUtil.h"
#include "tests/support/MediaProbe.h"

#include "flv/src/FlvErrorHandler.h"
#include "flv/src/FlvCodecConfig.h"
#include "flv/src/FlvHeader.h"
#include "flv/src/FlvStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace flvtest;

namespace {

std::filesystem::path Dir()
{
    return TestDir("flv_read");
}

std::filesystem::path Put(const std::string& name, const Bytes& bytes)
{
    const auto p = Dir() / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// Two MP3 audio tags and two H.263 frames: the smallest file that opens.
FlvBuilder Minimal(uint8_t flags = FlvBuilder::kAudio | FlvBuilder::kVideo)
{
    FlvBuilder b(flags);
    if (flags & FlvBuilder::kVideo) {
        b.H263(0, true).H263(40, false);
    }
    if (flags & FlvBuilder::kAudio) {
        b.Audio(0, "aa").Audio(26, "bb");
    }
    return b;
}

// The messages of a failed file, outermost first, as GetErrorMessageFormatted lists them.
std::vector<std::string> Lines(const CFlvFile& f)
{
    std::vector<std::string> lines;
    std::string text = Narrow(f.GetErrorMessageFormatted());
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

} // namespace

struct OpenFailure {
    const char* name;
    Bytes bytes;
    int code;
    const char* headline;
    const char* cause; // the root cause, last line; nullptr when there is only the headline
};

class OpenFails : public testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFails, WithItsCodeAndMessages)
{
    const OpenFailure& c = GetParam();
    CFlvFile f;
    EXPECT_EQ(f.Open(W(Put(std::string(c.name) + ".flv", c.bytes))), c.code);
    const auto lines = Lines(f);
    EXPECT_EQ(lines.front().substr(0, std::strlen(c.headline)), c.headline);
    if (c.cause) {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "詳細エラー:");
        EXPECT_EQ(lines.back().substr(0, std::strlen(c.cause)), c.cause);
    } else {
        EXPECT_EQ(lines.size(), 1u);
    }
}

const Bytes kHeaderAV = FlvBuilder(0x05).bytes();

INSTANTIATE_TEST_SUITE_P(
    Flv, OpenFails,
    testing::Values(
        OpenFailure{"empty", "", 9010, "FLVヘッダ読み込み時にエラーが発生しました。",
                    "FLVヘッダ読み込み時にファイル読み込みエラーが発生しました。"},
        OpenFailure{"offset_below_9", Bytes("FLV\x01\x05", 5) + BE(5, 4) + BE(0, 4), 9010,
                    "FLVヘッダ読み込み時にエラーが発生しました。", "FLVヘッダのデータオフセットが9バイト未満です。"},
        OpenFailure{"offset_huge", Bytes("FLV\x01\x05", 5) + BE(0xFFFFFFF0u, 4) + BE(0, 4), 9010,
                    "FLVヘッダ読み込み時にエラーが発生しました。",
                    "未知のFLVヘッダ読み込み時にファイル読み込みエラーが発生しました。"},
        OpenFailure{"signature", Bytes("FLX\x01\x05", 5) + BE(9, 4) + BE(0, 4), 9011,
                    "FLVファイルではありません。ヘッダのシグニチャが異なります。", nullptr},
        OpenFailure{"no_flags", FlvBuilder(0x00).H263(0, true).H263(40, false).bytes(), 9012,
                    "FLVヘッダの映像・音声フラグが不正です。", nullptr},
        OpenFailure{"header_only", kHeaderAV, 9014, "FLVファイルに映像データ・音声データが含まれていません。",
                    nullptr},
        OpenFailure{"no_trailing_size",
                    Minimal().bytes().substr(0, Minimal().bytes().size() - 4), 9005,
                    "FLVタグサイズ読み込み時にエラーが発生しました。", nullptr},
        OpenFailure{"datasize_past_end", FlvBuilder(0x04).Audio(0, "aa").bytes() + Raw({8, 0x7F, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x2E}),
                    9005, "FLVタグサイズ読み込み時にエラーが発生しました。",
                    "FLVタグのデータサイズがファイルの終端を越えています。"},
        OpenFailure{"tag_header_cut", FlvBuilder(0x04).Audio(0, "aa").bytes() + Raw({8, 0, 0}), 9013,
                    "FLVタグロード時にエラーが発生しました。",
                    "FLVタグ読み込み時にファイル読み込みエラーが発生しました。"},
        OpenFailure{"tag_type_7", FlvBuilder(0x04).Tag(7, 0, "xx").bytes(), 9013,
                    "FLVタグロード時にエラーが発生しました。", "未知のFLVTAGタイプが検出されました。"},
        OpenFailure{"h263_header_cut", FlvBuilder(0x01).Tag(9, 0, Raw({0x12, 0, 0})).H263(40, false).bytes(), 9013,
                    "FLVタグロード時にエラーが発生しました。",
                    "ビデオパケットヘッダ読み込み中にファイルREADエラーが発生しました。"},
        OpenFailure{"h263_size8_cut", FlvBuilder(0x01).Tag(9, 0, Raw({0x12, 0, 0, 0x84, 0x00, 0x32})).bytes(), 9013,
                    "FLVタグロード時にエラーが発生しました。",
                    "ビデオパケットの映像サイズ(8bit)を読み込み中にファイルREADエラーが発生しました。"},
        OpenFailure{"h263_size16_cut", FlvBuilder(0x01).Tag(9, 0, Raw({0x12, 0, 0, 0x84, 0x00, 0x81, 1, 2})).bytes(),
                    9013, "FLVタグロード時にエラーが発生しました。",
                    "ビデオパケットの映像サイズ(16bit)を読み込み中にファイルREADエラーが発生しました。"},
        OpenFailure{"one_audio_tag", FlvBuilder(0x04).Audio(0, "a").bytes(), 9015,
                    "音声FLVタグが1つしか存在しないため処理を続行できません。", nullptr},
        OpenFailure{"one_video_tag", FlvBuilder(0x01).H263(0, true).bytes(), 9016,
                    "映像FLVタグが1つしか存在しないため処理を続行できません。", nullptr}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST(FlvOpen, MissingFileGivesOpenErrorWithSystemText)
{
    CFlvFile f;
    EXPECT_EQ(f.Open(W(Dir() / "does_not_exist.flv")), 9001);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()), "FLVファイルOPEN時にエラーが発生しました。( 2 : No such file or directory)");
}

TEST(FlvOpen, FifoFailsAtTheSeekInsteadOfWaiting)
{
    const auto fifo = Dir() / "pipe.flv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CFlvFile f;
    EXPECT_EQ(f.Open(W(fifo)), 9003);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()), "FLVファイルSEEK時(終端)にエラーが発生しました。( 29 : Illegal seek)");
}

TEST(FlvOpen, UnknownVideoCodecListsTheWholeChainInnermostLast)
{
    CFlvFile f;
    const auto path = Put("codec15.flv", FlvBuilder(0x01).Video(0, true, 15, "xxxxx").H263(40, false).bytes());
    EXPECT_EQ(f.Open(W(path)), 9013);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()),
              "FLVタグロード時にエラーが発生しました。\n詳細エラー:\n"
              "映像データ読み込み時にエラーが発生しました。\n未知のビデオパケットが検出されました。");
}

TEST(FlvOpen, PacketFailureThreeLevelsDeepKeepsInnermostEntryFirst)
{
    CFlvFile f;
    const auto path = Put("deep.flv", FlvBuilder(0x01).Tag(9, 0, Raw({0x14, 0x00, 0x01})).H263(40, false).bytes());
    EXPECT_EQ(f.Open(W(path)), 9013);
    // The packet's own read (with its errno, 0 for a short body), then body, tag and file.
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()),
              "FLVタグロード時にエラーが発生しました。\n詳細エラー:\n"
              "映像データ読み込み時にエラーが発生しました。\n"
              "VP6ビデオパケットロード時にエラーが発生しました。\n"
              "ビデオパケットヘッダ読み込み中にファイルREADエラーが発生しました。(ファイルが途中で終わっています。)");
}

TEST(FlvOpen, FreshObjectHasNoErrorText)
{
    CFlvFile f;
    EXPECT_EQ(f.GetErrorMessageFormatted(), L"");
}

TEST(FlvOpen, DropsScriptTagsAndSortsTagsByKind)
{
    FlvBuilder b(0x05);
    b.Tag(18, 0, Raw({0x02, 0x00, 0x0A}) + "onMetaData" + Raw({0x05}));
    b.H263(0, true).Audio(0, "a").H263(40, false).Audio(26, "b").Tag(18, 50, "x");
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("script.flv", b.bytes()))), 0);
    EXPECT_EQ(f.GetFlvTagArray().size(), 4u);
    for (const CFlvTag* t : f.GetFlvTagArray()) {
        EXPECT_NE(t->GetTagType(), 18);
    }
    EXPECT_EQ(f.GetAudioTagArray().size(), 2u);
    EXPECT_EQ(f.GetVideoTagArray().size(), 2u);
}

TEST(FlvOpen, TagsOfAKindWhoseFlagIsClearAreKept)
{
    CFlvFileView f;
    const auto path = Put("clear_flag.flv", FlvBuilder(0x04).Audio(0, "a").H263(10, true).Audio(26, "b").bytes());
    ASSERT_EQ(f.Open(W(path)), 0);
    EXPECT_EQ(f.GetFlvTagArray().size(), 3u);
    EXPECT_EQ(f.GetVideoTagArray().size(), 1u);
}

TEST(FlvOpen, ExtraHeaderBytesAreKept)
{
    CFlvFileView f;
    FlvBuilder b(0x04, "WXYZ");
    b.Audio(0, "a").Audio(26, "b");
    ASSERT_EQ(f.Open(W(Put("extra.flv", b.bytes()))), 0);
    ASSERT_EQ(f.GetFlvHeader()->GetExtraLength(), 4u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(f.GetFlvHeader()->GetExtraBytes()), 4), "WXYZ");
}

TEST(FlvOpen, HeaderWithDataOffsetNineHasNoExtraBytes)
{
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("offset9.flv", Minimal().bytes()))), 0);
    EXPECT_EQ(f.GetFlvHeader()->GetExtraLength(), 0u);
    EXPECT_EQ(f.GetFlvHeader()->GetExtraBytes(), nullptr);
}

TEST(FlvOpen, TimestampExtendedByteIsTheHighByte)
{
    CFlvFileView f;
    const uint32_t late = 0x01000010; // past 2^24 ms
    const auto path = Put("extended.flv", FlvBuilder(0x04).Audio(late, "a").Audio(late + 26, "b").bytes());
    ASSERT_EQ(f.Open(W(path)), 0);
    EXPECT_EQ(f.TimeStamps(f.GetAudioTagArray()), (std::vector<uint32_t>{late, late + 26}));
}

struct DurationCase {
    std::vector<uint32_t> timestamps;
    std::vector<uint32_t> durations;
};

class TagDurations : public testing::TestWithParam<DurationCase> {};

TEST_P(TagDurations, AreTheSpacingAndTheAverageForTheLast)
{
    FlvBuilder b(0x01);
    bool key = true;
    for (uint32_t t : GetParam().timestamps) {
        b.H263(t, key);
        key = false;
    }
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("durations.flv", b.bytes()))), 0);
    EXPECT_EQ(f.Durations(f.GetVideoTagArray()), GetParam().durations);
}

INSTANTIATE_TEST_SUITE_P(Flv, TagDurations,
                         testing::Values(DurationCase{{0, 26}, {26, 26}},
                                         DurationCase{{0, 40, 80}, {40, 40, 40}},
                                         // The average spacing, not the last timestamp / (n − 1).
                                         DurationCase{{1000, 1040, 1080}, {40, 40, 40}},
                                         DurationCase{{0, 10, 50, 60}, {10, 40, 10, 20}}));

struct PacketCase {
    const char* name;
    int codec;
    Bytes packet; // the packet bytes after the video header byte
    int width;
    int height;
    int headerLength;
};

class VideoPacketSizes : public testing::TestWithParam<PacketCase> {};

TEST_P(VideoPacketSizes, AreDecodedFromThePacketHeader)
{
    const PacketCase& c = GetParam();
    const Bytes packet = c.packet + "payload";
    CFlvFileView f;
    const auto path = Put(std::string("packet_") + c.name + ".flv",
                          FlvBuilder(0x01).Video(0, true, c.codec, packet).Video(40, false, c.codec, packet).bytes());
    ASSERT_EQ(f.Open(W(path)), 0);
    // The index keeps no packet: its bytes are read from the file when needed.
    CFlvReadStream source;
    ASSERT_TRUE(source.Open(W(path)));
    CFlvTagBody body;
    ASSERT_TRUE(body.Load(*f.GetVideoTagArray()[0], &source));
    const CFlvVideoPacket* p = body.GetVideoData()->GetPacket();
    EXPECT_EQ(p->GetWidth(), c.width);
    EXPECT_EQ(p->GetHeight(), c.height);
    int length = 0;
    const uint8_t* bytes = p->GetHeaderBytes(length);
    EXPECT_EQ(length, c.headerLength);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), c.packet.substr(0, c.headerLength));
    EXPECT_EQ(p->GetPayload().GetLength(), packet.size() - static_cast<size_t>(c.headerLength));
    EXPECT_EQ(f.GetFlvMetaData()->width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(f.GetFlvMetaData()->height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(f.GetFlvMetaData()->videoCodecId, c.codec);
}

INSTANTIATE_TEST_SUITE_P(
    Flv, VideoPacketSizes,
    testing::Values(
        // H.263 PictureSize 0: one byte per dimension, 7 header bytes; odd sizes use the spill bit.
        PacketCase{"h263_size8", 2, Raw({0x00, 0x00, 0x84, 0x00, 0x32, 0x9E, 0x80}), 101, 61, 7},
        // PictureSize 1: two bytes per dimension, 9 header bytes.
        PacketCase{"h263_size16", 2, Raw({0x00, 0x00, 0x84, 0x00, 0x81, 0xF4, 0x81, 0x5E, 0x80}), 1001, 701, 9},
        PacketCase{"h263_cif", 2, Raw({0x00, 0x00, 0x84, 0x01, 0x00}), 352, 288, 5},
        PacketCase{"h263_qcif", 2, Raw({0x00, 0x00, 0x84, 0x01, 0x80}), 176, 144, 5},
        PacketCase{"h263_sqcif", 2, Raw({0x00, 0x00, 0x84, 0x02, 0x00}), 128, 96, 5},
        PacketCase{"h263_qvga", 2, Raw({0x00, 0x00, 0x84, 0x02, 0x80}), 320, 240, 5},
        PacketCase{"h263_qqvga", 2, Raw({0x00, 0x00, 0x84, 0x03, 0x00}), 160, 120, 5},
        PacketCase{"h263_size7", 2, Raw({0x00, 0x00, 0x84, 0x03, 0x80}), 0, 0, 5},
        PacketCase{"screen", 3, Raw({0x11, 0x40, 0x10, 0x30}), 320, 48, 4},
        PacketCase{"screen2", 6, Raw({0x22, 0x00, 0x31, 0x2C}), 512, 300, 4},
        // VP6: 16 × macroblocks, less the adjustment nibbles.
        PacketCase{"vp6_exact", 4, Raw({0x00, 0x36, 0x00, 0x08, 0x0A}), 160, 128, 5},
        PacketCase{"vp6_adjusted", 4, Raw({0x21, 0x36, 0x00, 0x08, 0x0A}), 158, 127, 5},
        PacketCase{"vp6_alpha", 5, Raw({0x43, 0x00, 0x00, 0x10, 0x36, 0x00, 0x0F, 0x14}), 316, 237, 8}),
    [](const testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

TEST(FlvMetaDataBuild, TakesVideoValuesFromTheFirstKeyFrame)
{
    // An inter frame with another size first: the key frame decides.
    FlvBuilder b(0x05);
    b.Video(0, false, 4, Raw({0x00, 0x00, 0x00, 0x01, 0x01}) + "x");
    b.Video(40, true, 4, Raw({0x00, 0x36, 0x00, 0x08, 0x0A}) + "x");
    b.Audio(0, "a", 0x2E).Audio(26, "b", 0x2E);
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("meta_key.flv", b.bytes()))), 0);
    const CFlvMetaData& m = *f.GetFlvMetaData();
    EXPECT_EQ(m.videoCodecId, 4);
    EXPECT_EQ(m.width, 160u);
    EXPECT_EQ(m.height, 128u);
}

TEST(FlvMetaDataBuild, DerivesRatesAndDurationFromTheTags)
{
    // Audio header 0x2D: MP3, 44 kHz, 8-bit, stereo.
    FlvBuilder b(0x05);
    b.H263(0, true, Bytes(95, 'v')).H263(100, false, Bytes(95, 'v'));    // DataSize 101 each
    b.Audio(0, Bytes(49, 'a'), 0x2D).Audio(50, Bytes(49, 'a'), 0x2D);     // DataSize 50 each
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("meta_rates.flv", b.bytes()))), 0);
    const CFlvMetaData& m = *f.GetFlvMetaData();
    EXPECT_EQ(m.audioCodecId, 2);
    EXPECT_EQ(m.soundRate, 3);
    EXPECT_EQ(m.soundSize, 0);
    EXPECT_EQ(m.soundType, 1);
    // Audio: 800 bits over 100 ms (50 + last duration 50) = 8 kbit/s.
    EXPECT_DOUBLE_EQ(m.audioDataRate, 8.0);
    // Video: 1616 bits over 200 ms = 8.08 kbit/s, two frames in 0.2 s = 10 fps.
    EXPECT_DOUBLE_EQ(m.videoDataRate, 8.08);
    EXPECT_DOUBLE_EQ(m.frameRate, 10.0);
    EXPECT_DOUBLE_EQ(m.duration, 0.2);
    EXPECT_EQ(m.width, 176u);
    EXPECT_EQ(m.height, 144u);
}

TEST(FlvMetaDataBuild, DurationRunsFromTheFirstTagToTheEndOfTheLastOfEitherStream)
{
    const struct {
        const char* name;
        Bytes file;
        double seconds;
    } cases[] = {
        // Pictures from 0 to 2000 ms (+ 1000), sound from 500 to 2500 (+ 1000): 3.5 s.
        {"late_sound", FlvBuilder(0x05).H263(0, true).Audio(500, "a").H263(1000, false).Audio(1500, "b")
                           .H263(2000, false).Audio(2500, "c").bytes(), 3.5},
        // A clock that steps back runs on instead: 0, 40, then 0 and 40 again, as 0 to 160.
        {"backward_step", FlvBuilder(0x01).H263(0, true).H263(40, false).H263(0, true).H263(40, false).bytes(), 0.16},
    };
    for (const auto& c : cases) {
        CFlvFileView f;
        ASSERT_EQ(f.Open(W(Put(std::string(c.name) + ".flv", c.file))), 0) << c.name;
        EXPECT_DOUBLE_EQ(f.GetFlvMetaData()->duration, c.seconds) << c.name;
    }
}

TEST(FlvCodecConfig, SameDecodingComparesWhatADecoderIsSetUpFrom)
{
    auto aac = [](std::initializer_list<int> bytes) {
        CFlvAacConfig c;
        const Bytes b = Raw(bytes);
        c.Parse(reinterpret_cast<const uint8_t*>(b.data()), b.size());
        return c;
    };
    // AAC-LC 44.1 kHz stereo: with an empty sync extension, and with the rate by value.
    const CFlvAacConfig lc = aac({0x12, 0x10});
    EXPECT_TRUE(lc.SameDecoding(aac({0x12, 0x10, 0x56, 0xE5, 0x00})));
    EXPECT_TRUE(lc.SameDecoding(aac({0x17, 0x80, 0x56, 0x22, 0x10})));   // index 15, 44100 written out
    EXPECT_FALSE(lc.SameDecoding(aac({0x12, 0x08})));                     // mono
    EXPECT_FALSE(lc.SameDecoding(aac({0x11, 0x90})));                     // 48 kHz
    EXPECT_FALSE(lc.SameDecoding(aac({0x2B, 0x92, 0x08, 0x00})));         // HE-AAC (SBR) signalled
    auto avc = [](const Bytes& record) {
        CFlvAvcConfig c;
        c.Parse(reinterpret_cast<const uint8_t*>(record.data()), record.size());
        return c;
    };
    // ffmpeg's and GStreamer's x264 records for 160 x 120: 4:4:4 at 8 and at 10 bits.
    const auto hex = [](const char* text) {
        Bytes b;
        for (const char* p = text; p[0] && p[1]; p += 2) {
            b.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        }
        return b;
    };
    const CFlvAvcConfig ffmpeg8 = avc(hex("01f4000affe1001967f4000a919682847e270110000003001000000301e0f1226a01000668ef06464864fff8f800"));
    const CFlvAvcConfig gst10 = avc(hex("01f4000affe1001e67f4000a90d9640a11f89c05a83030320000030002000003003d1e244c9001000668ebcc448440"));
    EXPECT_EQ(ffmpeg8.width, 160u);
    EXPECT_EQ(gst10.height, 120u);
    EXPECT_FALSE(ffmpeg8.SameDecoding(gst10));
    // The same parameters in other bytes (another PPS): the same set-up.
    CFlvAvcConfig otherPps = ffmpeg8;
    otherPps.record.push_back(0);
    EXPECT_TRUE(ffmpeg8.SameDecoding(otherPps));
    otherPps.lengthSize = 2;
    EXPECT_FALSE(ffmpeg8.SameDecoding(otherPps));
}

TEST(FlvMetaDataBuild, AudioOnlyFileHasNoPictureSize)
{
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("meta_audio.flv", Minimal(FlvBuilder::kAudio).bytes()))), 0);
    EXPECT_EQ(f.GetFlvMetaData()->width, 0u);
    EXPECT_EQ(f.GetFlvMetaData()->height, 0u);
    EXPECT_EQ(f.GetFlvMetaData()->videoCodecId, 0);
}

TEST(FlvOpen, TagsWithoutBodyAreSkipped)
{
    // DataSize 0: not even the sound or video header byte. Players pass over such tags.
    const struct {
        const char* name;
        Bytes file;
        size_t audio;
        size_t video;
    } cases[] = {
        {"empty_audio", FlvBuilder(0x04).Audio(0, "a").Tag(8, 13, "").Audio(26, "aa").bytes(), 2, 0},
        {"empty_video", FlvBuilder(0x01).H263(0, true).Tag(9, 20, "").H263(40, false).bytes(), 0, 2},
        {"empty_both", FlvBuilder(0x05).Tag(9, 0, "").Audio(0, "a").H263(0, true).Tag(8, 5, "").Audio(26, "b")
                           .H263(40, false).bytes(), 2, 2},
    };
    for (const auto& c : cases) {
        CFlvFileView f;
        ASSERT_EQ(f.Open(W(Put(std::string(c.name) + ".flv", c.file))), 0) << c.name;
        EXPECT_EQ(f.GetAudioTagArray().size(), c.audio) << c.name;
        EXPECT_EQ(f.GetVideoTagArray().size(), c.video) << c.name;
        EXPECT_EQ(f.GetFlvTagArray().size(), c.audio + c.video) << c.name;
    }
}

TEST(FlvOpen, HeaderFlagsYieldToTheTags)
{
    // Muxers write the flags before they know their streams: the tags tell.
    const struct {
        const char* name;
        uint8_t flags;
        Bytes file;
        uint8_t expected;
    } cases[] = {
        {"av_flags_video_only", 0x05, FlvBuilder(0x05).H263(0, true).H263(40, false).bytes(), 0x01},
        {"av_flags_audio_only", 0x05, FlvBuilder(0x05).Audio(0, "a").Audio(26, "b").bytes(), 0x04},
        {"audio_flag_over_av", 0x04, FlvBuilder(0x04).Audio(0, "a").H263(0, true).Audio(26, "b").H263(40, false).bytes(),
         0x05},
        {"video_flag_over_av", 0x01, FlvBuilder(0x01).Audio(0, "a").H263(0, true).Audio(26, "b").H263(40, false).bytes(),
         0x05},
    };
    for (const auto& c : cases) {
        CFlvFileView f;
        ASSERT_EQ(f.Open(W(Put(std::string(c.name) + ".flv", c.file))), 0) << c.name;
        EXPECT_EQ(f.GetFlvHeader()->GetFlags(), c.expected) << c.name;
        const auto out = Dir() / (std::string(c.name) + "_out.flv");
        ASSERT_EQ(f.SaveAs(W(out)), 0) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(Slurp(out)[4]), c.expected) << c.name;
    }
}

TEST(FlvErrorHolder, CopiesTheSourceEntriesFirstAndKeepsItsOwn)
{
    CFlvErrorHandler inner;
    CFlvErrorHandler outer;
    EXPECT_EQ(outer.GetErrorMessage(-1), L"");
    EXPECT_EQ(outer.GetErrorCode(0), L"");
    inner.AddSystemError("inner", 28);
    outer.AddCheckError("outer", &inner);
    ASSERT_EQ(outer.GetErrorCount(), 2);
    EXPECT_EQ(outer.GetErrorMessage(0), L"inner");
    EXPECT_EQ(outer.GetErrorCode(0), L"28");
    EXPECT_EQ(outer.GetErrorMessage(-1), L"outer");
    EXPECT_EQ(outer.GetErrorCode(-1), L"");
    EXPECT_EQ(outer.GetErrorMessage(2), L"");
    EXPECT_EQ(inner.GetErrorCount(), 1); // the source keeps its copy
}

TEST(FlvClose, EndsPayloadReadsAndDestructionDoesNotCloseTwice)
{
    const auto path = Put("close.flv", Minimal().bytes());
    {
        CFlvFile f;
        ASSERT_EQ(f.Open(W(path)), 0);
        f.Close();
        f.Close();
        // With the source closed, copying a payload fails and the output is removed.
        const auto out = Dir() / "close_out.flv";
        EXPECT_EQ(f.SaveAs(W(out)), 9020);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// ---- H.264, AAC and the end markers of other muxers ---------------------------------

TEST(FlvOpen, SequenceHeadersStayInTheFileButAreNoFrames)
{
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("avc_aac.flv", AvcAac(4).bytes()))), 0);
    EXPECT_EQ(f.GetFlvTagArray().size(), 10u);
    ASSERT_EQ(f.GetVideoTagArray().size(), 4u);
    ASSERT_EQ(f.GetAudioTagArray().size(), 4u);
    EXPECT_TRUE(f.GetFlvTagArray()[0]->IsCodecConfig());
    EXPECT_TRUE(f.GetFlvTagArray()[1]->IsCodecConfig());
    // Durations, counts and the frame rate are those of the frames alone.
    EXPECT_EQ(f.Durations(f.GetVideoTagArray()), (std::vector<uint32_t>{40, 40, 40, 40}));
    EXPECT_DOUBLE_EQ(f.GetFlvMetaData()->frameRate, 4 / 0.16);
    EXPECT_EQ(f.GetFlvMetaData()->videoCodecId, 7);
    EXPECT_EQ(f.GetFlvMetaData()->audioCodecId, 10);
}

TEST(FlvOpen, AvcCompositionTimeIsSigned24Bit)
{
    FlvBuilder b(0x01);
    b.Avc(0, true, 0, AvcRecord()).Avc(0, true, 1, "x", 80).Avc(40, false, 1, "y", -40).Avc(80, false, 1, "z", 0x7FFFFF);
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put("cts.flv", b.bytes()))), 0);
    std::vector<int32_t> cts;
    for (const CFlvTag* t : f.GetVideoTagArray()) {
        cts.push_back(t->GetCompositionTime());
    }
    EXPECT_EQ(cts, (std::vector<int32_t>{80, -40, 0x7FFFFF}));
}

struct EndMarkerCase {
    const char* name;
    FlvBuilder file;
    size_t working; // tags kept in the working list
};

class EndMarkers : public testing::TestWithParam<EndMarkerCase> {};

TEST_P(EndMarkers, AreAcceptedAndLeftOut)
{
    const EndMarkerCase& c = GetParam();
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(Put(std::string(c.name) + ".flv", c.file.bytes()))), 0) << Narrow(f.GetErrorMessageFormatted());
    EXPECT_EQ(f.GetFlvTagArray().size(), c.working);
    for (const CFlvTag* t : f.GetVideoTagArray()) {
        EXPECT_TRUE(t->IsCodedFrame());
    }
    const auto out = Dir() / (std::string(c.name) + "_saved.flv");
    ASSERT_EQ(f.SaveAs(W(out)), 0);
    EXPECT_EQ(ParseFlv(Slurp(out)).tags.size(), c.working + 1); // and the metadata tag
}

INSTANTIATE_TEST_SUITE_P(
    FlvOpen, EndMarkers,
    testing::Values(
        // H.263 ending with a tag of the video header byte alone.
        EndMarkerCase{"h263_header_only", FlvBuilder(0x01).H263(0, true).H263(40, false).Video(80, true, 2, ""), 2},
        // The same after H.264, and an end of sequence (which ffmpeg and GStreamer write).
        EndMarkerCase{"avc_header_only", FlvBuilder(0x01).Avc(0, true, 0, AvcRecord()).Avc(0, true, 1, BE(0, 4)).Avc(40, false, 1, BE(0, 4)).Video(80, true, 7, ""), 3},
        EndMarkerCase{"avc_end_of_sequence", FlvBuilder(0x01).Avc(0, true, 0, AvcRecord()).Avc(0, true, 1, BE(0, 4)).Avc(40, false, 1, BE(0, 4)).Avc(40, true, 2, ""), 3},
        // An end of sequence with frames after it belongs to the stream and stays.
        EndMarkerCase{"avc_inner_end_of_sequence", FlvBuilder(0x01).Avc(0, true, 0, AvcRecord()).Avc(0, true, 1, BE(0, 4)).Avc(40, true, 2, "").Avc(40, true, 1, BE(0, 4)), 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlvOpen, H264FixturesTakeThePictureSizeFromTheSequenceParameterSet)
{
    for (const char* name : {"h264_aac", "h264_bframes", "gst_flvmux"}) {
        CFlvFileView f;
        ASSERT_EQ(f.Open(W(testsupport::Fixture(std::string("flv/") + name + ".flv"))), 0) << name;
        // 160 x 120 is 10 x 8 macroblocks with 8 rows cropped.
        EXPECT_EQ(f.GetFlvMetaData()->width, 160u) << name;
        EXPECT_EQ(f.GetFlvMetaData()->height, 120u) << name;
    }
}

TEST(FlvOpen, SignatureIsCheckedBeforeTheDataOffset)
{
    // A RIFF file's bytes 5 to 8 make no sensible data offset; it is still "not FLV".
    Bytes riff = "RIFF" + Raw({0x24, 0x00, 0x00, 0x00}) + "WAVEfmt ";
    CFlvFile f;
    EXPECT_EQ(f.Open(W(Put("riff.flv", riff))), 9011);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()), "FLVファイルではありません。ヘッダのシグニチャが異なります。");
}
