#include "FlvTestUtil.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

using namespace flvtest;

namespace {

std::filesystem::path Dir()
{
    return TestDir("flv_edit");
}

std::wstring Put(const std::string& name, const FlvBuilder& b)
{
    return W(b.Write(Dir() / name));
}

std::wstring Put(const std::string& name, const Bytes& bytes)
{
    return W(FlvBuilder::WriteBytes(Dir() / name, bytes));
}

// Video only, one frame every 1000 ms from 0 to last, key frames where keys says.
FlvBuilder VideoEverySecond(uint32_t last, const std::vector<uint32_t>& keys)
{
    FlvBuilder b(0x01);
    for (uint32_t t = 0; t <= last; t += 1000) {
        Bytes name = std::to_string(t);
        name.insert(name.begin(), 'f');
        b.H263(t, std::find(keys.begin(), keys.end(), t) != keys.end(), name);
    }
    return b;
}

// Audio and video; audio tags every 26 ms from 0, video every 40 ms from 0.
FlvBuilder AudioVideo(uint8_t audioHeader = 0x2E, int frames = 3)
{
    FlvBuilder b(0x05);
    for (int i = 0; i < frames; ++i) {
        b.H263(static_cast<uint32_t>(40 * i), i == 0);
        b.Audio(static_cast<uint32_t>(26 * i), "a", audioHeader);
    }
    return b;
}

std::string LastMessage(const CFlvFile& f)
{
    const std::string text = Narrow(f.GetErrorMessageFormatted());
    return text.substr(0, text.find('\n'));
}

} // namespace

using MetaEdit = void (*)(CFlvMetaData& a, CFlvMetaData& b);

struct JoinCase {
    const char* name;
    MetaEdit edit; // changes a pair of otherwise equal metadata
    const char* difference; // nullptr: joinable
};

class Joinable : public testing::TestWithParam<JoinCase> {};

TEST_P(Joinable, ReportsOnlyTheFirstDifference)
{
    const JoinCase& c = GetParam();
    CFlvMetaData a;
    CFlvMetaData b;
    for (CFlvMetaData* m : {&a, &b}) {
        m->soundType = 1;
        m->soundSize = 1;
        m->frameRate = 30;
        m->audioCodecId = 2;
        m->videoCodecId = 2;
        m->width = 160;
        m->height = 120;
    }
    c.edit(a, b);
    EXPECT_EQ(a.CheckJoinable(b), c.difference == nullptr);
    if (c.difference) {
        EXPECT_EQ(a.GetErrorCount(), 1);
        EXPECT_EQ(Narrow(a.GetErrorMessage(-1)), c.difference);
    } else {
        EXPECT_EQ(a.GetErrorCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flv, Joinable,
    testing::Values(
        JoinCase{"same", [](CFlvMetaData&, CFlvMetaData&) {}, nullptr},
        // The frame rate is an estimate from the timestamps: it never refuses a join.
        JoinCase{"ntsc_and_30", [](CFlvMetaData& a, CFlvMetaData&) { a.frameRate = 29.97; }, nullptr},
        JoinCase{"fps_25_24", [](CFlvMetaData& a, CFlvMetaData& b) { a.frameRate = 25; b.frameRate = 24; }, nullptr},
        // Header fields that a compressed format ignores.
        JoinCase{"sound_size_of_mp3", [](CFlvMetaData& a, CFlvMetaData&) { a.soundSize = 0; }, nullptr},
        JoinCase{"rate_and_type_of_aac",
                 [](CFlvMetaData& a, CFlvMetaData& b) {
                     a.audioCodecId = b.audioCodecId = 10;
                     a.soundRate = 1;
                     a.soundType = 0;
                 },
                 nullptr},
        JoinCase{"sound_rate", [](CFlvMetaData& a, CFlvMetaData&) { a.soundRate = 1; }, "音声のサンプリングレートが異なります。"},
        JoinCase{"sound_size_of_pcm",
                 [](CFlvMetaData& a, CFlvMetaData& b) {
                     a.audioCodecId = b.audioCodecId = 3;
                     a.soundSize = 0;
                 },
                 "音声の8Bit/16Bitが異なります。"},
        JoinCase{"sound_type", [](CFlvMetaData& a, CFlvMetaData&) { a.soundType = 0; }, "音声のステレオ/モノが異なります。"},
        // The codec comes first: FLV1 against H.264 is a codec difference, whatever the rates.
        JoinCase{"type_and_codec", [](CFlvMetaData& a, CFlvMetaData&) { a.soundType = 0; a.audioCodecId = 1; },
                 "音声データのコーデックが異なります。"},
        JoinCase{"flv1_and_h264", [](CFlvMetaData& a, CFlvMetaData& b) { a.videoCodecId = 7; a.frameRate = 30; b.frameRate = 15; },
                 "映像データのコーデックが異なります。"},
        JoinCase{"video_codec", [](CFlvMetaData& a, CFlvMetaData&) { a.videoCodecId = 4; a.height = 1; },
                 "映像データのコーデックが異なります。"},
        JoinCase{"height", [](CFlvMetaData& a, CFlvMetaData&) { a.height = 240; a.width = 1; },
                 "映像データの高さが異なります。"},
        JoinCase{"width", [](CFlvMetaData& a, CFlvMetaData&) { a.width = 320; }, "映像データの幅が異なります。"}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

TEST(FlvAdd, RefusesFilesThatDifferInTheirStreams)
{
    CFlvFile av;
    CFlvFile audio;
    CFlvFile video;
    ASSERT_EQ(av.Open(Put("add_av.flv", AudioVideo())), 0);
    ASSERT_EQ(audio.Open(Put("add_a.flv", FlvBuilder(0x04).Audio(0, "a").Audio(26, "b"))), 0);
    ASSERT_EQ(video.Open(Put("add_v.flv", VideoEverySecond(1000, {0}))), 0);
    EXPECT_EQ(av.Add(&video, false), 9021);
    EXPECT_EQ(LastMessage(av), "片方のFLVファイルに音声データが無いため結合できません。");
    EXPECT_EQ(av.Add(&audio, false), 9021);
    EXPECT_EQ(LastMessage(av), "片方のFLVファイルに映像データが無いため結合できません。");
}

TEST(FlvAdd, FormatCheckRefusesAndListsTheDifference)
{
    CFlvFileView a;
    CFlvFile b;
    ASSERT_EQ(a.Open(Put("fmt_a.flv", AudioVideo(0x2E))), 0);
    ASSERT_EQ(b.Open(Put("fmt_b.flv", AudioVideo(0x2F))), 0); // stereo
    EXPECT_EQ(a.Add(&b, true), 9021);
    EXPECT_EQ(Narrow(a.GetErrorMessageFormatted()),
              "FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n音声のステレオ/モノが異なります。");
    EXPECT_EQ(a.GetFlvTagArray().size(), 6u); // unchanged
    // Without the check the same pair joins.
    EXPECT_EQ(a.Add(&b, false), 0);
    EXPECT_EQ(a.GetFlvTagArray().size(), 12u);
}

TEST(FlvAdd, SecondFileStartsWhereTheLaterEndingStreamOfTheFirstEnds)
{
    CFlvFileView a;
    CFlvFile b;
    ASSERT_EQ(a.Open(Put("join1.flv", AudioVideo())), 0);
    ASSERT_EQ(b.Open(Put("join2.flv", AudioVideo())), 0);
    ASSERT_EQ(a.Add(&b, true), 0);
    // The sound ends at 52 + 26, the picture at 80 + 40: both streams of the second file
    // move by 120, so its sound and picture start together as they did.
    EXPECT_EQ(a.TimeStamps(a.GetAudioTagArray()), (std::vector<uint32_t>{0, 26, 52, 120, 146, 172}));
    EXPECT_EQ(a.TimeStamps(a.GetVideoTagArray()), (std::vector<uint32_t>{0, 40, 80, 120, 160, 200}));
    EXPECT_DOUBLE_EQ(a.GetFlvMetaData()->duration, 0.24);
    // The joined file saves; its tags are read from both sources.
    const auto out = Dir() / "joined.flv";
    ASSERT_EQ(a.SaveAs(W(out)), 0);
    const ParsedFlv parsed = ParseFlv(Slurp(out));
    EXPECT_TRUE(parsed.complete);
    EXPECT_EQ(parsed.tags.size(), 13u);
}

TEST(FlvAdd, LaterStreamKeepsItsOffsetInEveryJoinedFile)
{
    FlvBuilder b(0x05);
    b.Audio(100, "a").H263(130, true).Audio(126, "b").H263(170, false).Audio(900, "c");
    CFlvFileView f;
    CFlvFile other;
    ASSERT_EQ(f.Open(Put("offset.flv", b)), 0);
    ASSERT_EQ(other.Open(Put("offset2.flv", b)), 0);
    ASSERT_EQ(f.Add(&other, true), 0);
    // Audio spacings 26, 774 and an average of 400: the sound ends at 1200, later than the
    // picture (70 + 40), so the second file starts there with its video 30 ms after its sound.
    EXPECT_EQ(f.TimeStamps(f.GetAudioTagArray()), (std::vector<uint32_t>{0, 26, 800, 1200, 1226, 2000}));
    EXPECT_EQ(f.TimeStamps(f.GetVideoTagArray()), (std::vector<uint32_t>{30, 70, 1230, 1270}));
}

struct CutCase {
    const char* name;
    uint32_t start;
    uint32_t end;
    int code;
    std::vector<uint32_t> kept; // original timestamps of the kept video tags
};

class ExtractVideo : public testing::TestWithParam<CutCase> {};

TEST_P(ExtractVideo, WidensToTheKeyFrameAtOrBeforeTheStart)
{
    const CutCase& c = GetParam();
    // Frames at 0, 1000, ..., 10000; key frames at 0, 4000, 8000.
    const FlvBuilder b = VideoEverySecond(10000, {0, 4000, 8000});
    CFlvFileView f;
    ASSERT_EQ(f.Open(Put(std::string(c.name) + ".flv", b)), 0);
    EXPECT_EQ(f.Extract(c.start, c.end), c.code);
    if (c.code != 0) {
        return;
    }
    std::vector<uint32_t> kept;
    for (const CFlvTag* t : f.GetVideoTagArray()) {
        kept.push_back(t->GetTimeStamp());
    }
    // Kept frames are renumbered from 0 with 1000 ms spacing.
    std::vector<uint32_t> renumbered;
    for (size_t i = 0; i < c.kept.size(); ++i) {
        renumbered.push_back(static_cast<uint32_t>(1000 * i));
    }
    EXPECT_EQ(kept, renumbered);
    const auto out = Dir() / (std::string(c.name) + "_out.flv");
    ASSERT_EQ(f.SaveAs(W(out)), 0);
    std::vector<Bytes> bodies;
    for (const ParsedTag& t : ParseFlv(Slurp(out)).tags) {
        if (t.type == 9) {
            bodies.push_back(t.body.substr(6));
        }
    }
    std::vector<Bytes> expected;
    for (uint32_t t : c.kept) {
        expected.push_back("f" + std::to_string(t));
    }
    EXPECT_EQ(bodies, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flv, ExtractVideo,
    testing::Values(CutCase{"cut_5000_5000", 5000, 5000, 0, {4000, 5000}},
                    // The end is where the kept tags stop: a frame at the end starts after it.
                    CutCase{"cut_on_key", 4000, 6000, 0, {4000, 5000}},
                    CutCase{"cut_end_between", 0, 2500, 0, {0, 1000, 2000}},
                    CutCase{"cut_end_beyond", 8000, 99999, 0, {8000, 9000, 10000}},
                    CutCase{"cut_after_last_key", 9000, 9500, 0, {8000, 9000}},
                    CutCase{"cut_in_last_frame", 10500, 99999, 0, {8000, 9000, 10000}},
                    CutCase{"cut_past_the_end", 11000, 12000, 9026, {}},
                    CutCase{"cut_start_after_end", 6000, 5000, 9022, {}}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(FlvExtract, AStartAfterTheLastKeyFrameStartsAtThatKeyFrame)
{
    // Key frames at 0 and 4000 ms; with a single key frame (as mencoder writes) every cut
    // starts at the beginning.
    const struct {
        std::vector<uint32_t> keys;
        uint32_t start;
        uint32_t end;
        std::vector<uint32_t> kept;
    } cases[] = {
        {{0, 4000}, 5000, 5000, {4000, 5000}},
        {{0, 4000}, 6500, 99999, {4000, 5000, 6000, 7000}},
        {{0}, 6000, 7000, {0, 1000, 2000, 3000, 4000, 5000, 6000}},
    };
    for (const auto& c : cases) {
        CFlvFileView f;
        ASSERT_EQ(f.Open(Put("last_key.flv", VideoEverySecond(7000, c.keys))), 0);
        ASSERT_EQ(f.Extract(c.start, c.end), 0) << c.start;
        EXPECT_EQ(f.GetVideoTagArray().size(), c.kept.size()) << c.start;
        EXPECT_TRUE(f.GetVideoTagArray().front()->GetVideoData()->IsKeyFrame()) << c.start;
    }
}

TEST(FlvExtract, FramesBeforeTheStartingKeyFrameAreNeverKept)
{
    // Sorenson H.263 every 100 ms, key frames at 0 and 1000; sound tags of 200 ms from 50,
    // so the one holding 1000 ms (at 850) comes before the inter frame at 900 in the file.
    FlvBuilder b(0x05);
    uint32_t audio = 50;
    for (uint32_t video = 0; video <= 2000; video += 100) {
        for (; audio < video; audio += 200) {
            b.Audio(audio, "a");
        }
        b.H263(video, video % 1000 == 0, "f" + std::to_string(video));
    }
    CFlvFileView f;
    ASSERT_EQ(f.Open(Put("inter_before_key.flv", b)), 0);
    CFlvCutPlan plan;
    ASSERT_EQ(f.PlanExtract(1050, 1400, plan), 0);
    ASSERT_EQ(f.Extract(1050, 1400), 0);
    std::vector<int64_t> kept;
    for (const CFlvTag* t : f.GetFlvTagArray()) {
        kept.push_back(t->GetTagType() == CFlvTag::kVideo ? int64_t{t->GetTimeStamp()} : -1);
    }
    // Sound 850 (moved to 0), then the frames 1000 to 1300 from 150 on, with the sound
    // tags at 1050 and 1250 between them.
    EXPECT_EQ(kept, (std::vector<int64_t>{-1, 150, -1, 250, 350, -1, 450}));
    EXPECT_EQ(plan.startMs, 1000);
    EXPECT_EQ(plan.endMs, 1450);
    EXPECT_TRUE(plan.startsBeforeAskedTime);
    EXPECT_EQ(plan.videoFrames, 4);
    EXPECT_EQ(plan.audioFrames, 3);
    const auto out = Dir() / "inter_before_key_out.flv";
    ASSERT_EQ(f.SaveAs(W(out)), 0);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(out)), plan.bytes);
}

TEST(FlvExtract, AudioStartsAtZeroAndVideoKeepsItsOffset)
{
    // Video every 2000 ms with key frames at 0 and 4000; audio every 26 ms from 3938 to
    // 8072, so the audio tag holding 4000 ms starts at 3990. Tags in time order.
    FlvBuilder b(0x05);
    uint32_t audio = 3938;
    for (uint32_t video = 0; video <= 8000; video += 2000) {
        for (; audio < video; audio += 26) {
            b.Audio(audio, "a");
        }
        b.H263(video, video == 0 || video == 4000);
    }
    for (; audio <= 8072; audio += 26) {
        b.Audio(audio, "a");
    }
    CFlvFileView f;
    ASSERT_EQ(f.Open(Put("av_cut.flv", b)), 0);
    ASSERT_EQ(f.Extract(4000, 8000), 0);
    EXPECT_EQ(f.GetAudioTagArray().front()->GetTimeStamp(), 0u);
    EXPECT_EQ(f.GetVideoTagArray().front()->GetTimeStamp(), 10u);
    EXPECT_EQ(f.GetVideoTagArray().size(), 2u);   // 4000, 6000: the frame at 8000 starts at the end
    EXPECT_EQ(f.GetAudioTagArray().size(), 155u); // 3990 to 7994
    EXPECT_EQ(f.GetFlvTagArray().size(), 157u);
}

TEST(FlvExtract, ARangeThatHoldsNoTagChangesNothing)
{
    const struct {
        const char* name;
        Bytes file;
        uint32_t start;
        uint32_t end;
    } cases[] = {
        {"audio_past_end", FlvBuilder(0x04).Audio(0, "a").Audio(26, "b").bytes(), 100, 200},
        // The only key frame follows the end.
        {"before_key", FlvBuilder(0x01).H263(0, false).H263(100, true).H263(200, false).bytes(), 10, 20},
        {"video_past_end", VideoEverySecond(3000, {0}).bytes(), 4000, 5000},
    };
    for (const auto& c : cases) {
        CFlvFileView f;
        ASSERT_EQ(f.Open(Put(std::string(c.name) + ".flv", c.file)), 0) << c.name;
        const size_t before = f.GetFlvTagArray().size();
        CFlvCutPlan plan;
        EXPECT_EQ(f.PlanExtract(c.start, c.end, plan), 9026) << c.name;
        EXPECT_EQ(f.Extract(c.start, c.end), 9026) << c.name;
        EXPECT_EQ(LastMessage(f), "指定された区間には映像・音声データがありません。") << c.name;
        EXPECT_EQ(f.GetFlvTagArray().size(), before) << c.name;
    }
}

TEST(FlvExtract, ARangeWithoutOneStreamKeepsTheOther)
{
    // Sound for 1 s, pictures for 3 s: a cut after the sound ends is a video-only file.
    FlvBuilder b(0x05);
    for (uint32_t t = 0; t < 3000; t += 100) {
        if (t < 1000) {
            b.Audio(t, "a");
        }
        b.H263(t, t % 1000 == 0);
    }
    CFlvFileView f;
    ASSERT_EQ(f.Open(Put("sound_ends.flv", b)), 0);
    ASSERT_EQ(f.Extract(2000, 2500), 0);
    EXPECT_EQ(f.GetAudioTagArray().size(), 0u);
    EXPECT_EQ(f.GetVideoTagArray().size(), 5u);
    EXPECT_EQ(f.GetFlvHeader()->GetFlags(), 0x01);
}

// ---- H.264 and AAC ------------------------------------------------------------------

namespace {
size_t CodecConfigs(const std::vector<CFlvTag*>& tags)
{
    return static_cast<size_t>(std::count_if(tags.begin(), tags.end(), [](const CFlvTag* t) { return t->IsCodecConfig(); }));
}
} // namespace

TEST(FlvAdd, EqualSequenceHeadersAreCarriedOnceBeforeTheFirstFrame)
{
    CFlvFileView a;
    CFlvFile b;
    ASSERT_EQ(a.Open(Put("avc_join_a.flv", AvcAac(4))), 0);
    ASSERT_EQ(b.Open(Put("avc_join_b.flv", AvcAac(4))), 0);
    ASSERT_EQ(a.Add(&b, true), 0);
    const auto& tags = a.GetFlvTagArray();
    ASSERT_EQ(tags.size(), 18u);
    EXPECT_EQ(CodecConfigs(tags), 2u);
    EXPECT_TRUE(tags[0]->IsCodecConfig());
    EXPECT_TRUE(tags[1]->IsCodecConfig());
    // Video ends at 120 + 40 = 160, sound at 69 + 23: the second file starts at 160.
    EXPECT_EQ(a.TimeStamps(a.GetVideoTagArray()), (std::vector<uint32_t>{0, 40, 80, 120, 160, 200, 240, 280}));
    EXPECT_EQ(a.TimeStamps(a.GetAudioTagArray()), (std::vector<uint32_t>{0, 23, 46, 69, 160, 183, 206, 229}));
}

struct ConfigDifference {
    const char* name;
    Bytes record;
    Bytes config;
    const char* difference;
};

class JoinConfigs : public testing::TestWithParam<ConfigDifference> {};

TEST_P(JoinConfigs, DifferentSequenceHeadersAreRefusedEvenWithoutTheCheck)
{
    const ConfigDifference& c = GetParam();
    CFlvFileView a;
    CFlvFile b;
    ASSERT_EQ(a.Open(Put(std::string(c.name) + "_a.flv", AvcAac(4))), 0);
    ASSERT_EQ(b.Open(Put(std::string(c.name) + "_b.flv", AvcAac(4, c.record, c.config))), 0);
    EXPECT_EQ(a.Add(&b, false), 9021);
    EXPECT_EQ(Narrow(a.GetErrorMessageFormatted()),
              std::string("FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n") + c.difference);
    EXPECT_EQ(a.GetFlvTagArray().size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(
    FlvAdd, JoinConfigs,
    testing::Values(ConfigDifference{"record", AvcRecord(0x0D), AacConfig(),
                                     "映像のシーケンスヘッダ(AVCDecoderConfigurationRecord)が異なります。"},
                    ConfigDifference{"config", AvcRecord(), AacConfig(1),
                                     "音声のシーケンスヘッダ(AudioSpecificConfig)が異なります。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlvAdd, SoundOfAnotherRateIsRefused)
{
    CFlvFileView a;
    CFlvFile b;
    ASSERT_EQ(a.Open(Put("rate_a.flv", AudioVideo(0x2E))), 0);
    ASSERT_EQ(b.Open(Put("rate_b.flv", AudioVideo(0x2A))), 0); // 11 kHz instead of 44
    EXPECT_EQ(a.Add(&b, true), 9021);
    EXPECT_EQ(Narrow(a.GetErrorMessageFormatted()),
              "FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n音声のサンプリングレートが異なります。");
}

TEST(FlvExtract, H264CutBeginsWithTheSequenceHeadersAndItsKeyFrame)
{
    // Video every 40 ms with key frames at 0 and 160 and 320, sound every 100 ms, in time order.
    FlvBuilder b(0x05);
    b.Avc(0, true, 0, AvcRecord()).Aac(0, 0, AacConfig());
    for (uint32_t t = 0; t < 400; t += 20) {
        if (t % 100 == 0) {
            b.Aac(t, 1, "a" + BE(t, 2));
        }
        if (t % 40 == 0) {
            b.Avc(t, t % 160 == 0, 1, BE(3, 4) + "v" + BE(t, 2));
        }
    }
    CFlvFileView f;
    ASSERT_EQ(f.Open(Put("avc_cut.flv", b)), 0);
    // The cut starts at the key frame at 160; the sound tag at 100 holds that time and comes
    // before the inter frame at 120, which cannot be decoded without its reference.
    ASSERT_EQ(f.Extract(170, 1000), 0);
    const auto& tags = f.GetFlvTagArray();
    ASSERT_GE(tags.size(), 4u);
    EXPECT_TRUE(tags[0]->IsCodecConfig() && tags[0]->GetTagType() == CFlvTag::kVideo);
    EXPECT_TRUE(tags[1]->IsCodecConfig() && tags[1]->GetTagType() == CFlvTag::kAudio);
    EXPECT_EQ(tags[2]->GetTagType(), CFlvTag::kAudio);
    ASSERT_FALSE(f.GetVideoTagArray().empty());
    EXPECT_TRUE(f.GetVideoTagArray().front()->GetVideoData()->IsKeyFrame());
    EXPECT_EQ(f.GetVideoTagArray().size(), 6u); // 160 to 360
    EXPECT_EQ(f.GetAudioTagArray().size(), 3u); // 100, 200, 300
    // The sound starts at 0, the picture 60 ms later, and the headers with their streams.
    EXPECT_EQ(f.TimeStamps(f.GetAudioTagArray()), (std::vector<uint32_t>{0, 100, 200}));
    EXPECT_EQ(f.GetVideoTagArray().front()->GetTimeStamp(), 60u);
    EXPECT_EQ(tags[0]->GetTimeStamp(), 60u);
    EXPECT_EQ(tags[1]->GetTimeStamp(), 0u);
    EXPECT_EQ(CodecConfigs(tags), 2u);
}

class JoinOfManyParts : public testing::TestWithParam<std::string> {};

// A join renumbers only what each Add appends; renumbering the whole joined file again (as a
// cut of all of it does) must change no timestamp and no metadata value.
TEST_P(JoinOfManyParts, NumbersEachAppendedPartAsAWholeRenumberingWould)
{
    const auto in = testsupport::Fixture("flv/" + GetParam() + ".flv");
    CFlvFileView main;
    ASSERT_EQ(main.Open(W(in)), 0);
    std::vector<std::unique_ptr<CFlvFile>> parts;
    for (int i = 0; i < 5; ++i) {
        parts.push_back(std::make_unique<CFlvFile>());
        ASSERT_EQ(parts.back()->Open(W(in)), 0);
        ASSERT_EQ(main.Add(parts.back().get(), true), 0);
    }
    std::map<const CFlvTag*, uint32_t> joined;
    for (const CFlvTag* t : main.GetFlvTagArray()) {
        joined[t] = t->GetTimeStamp();
    }
    const CFlvMetaData& m = *main.GetFlvMetaData();
    const std::vector<double> before = {m.duration, m.frameRate, m.audioDataRate, m.videoDataRate,
                                        double(m.width), double(m.height), double(m.videoCodecId)};
    const size_t frames = main.GetVideoTagArray().size() + main.GetAudioTagArray().size();

    ASSERT_EQ(main.Extract(0, 0xFFFFFFFFu), 0);
    ASSERT_EQ(main.GetVideoTagArray().size() + main.GetAudioTagArray().size(), frames);
    for (const CFlvTag* t : main.GetFlvTagArray()) {
        ASSERT_TRUE(joined.count(t));
        EXPECT_EQ(t->GetTimeStamp(), joined[t]);
    }
    const CFlvMetaData& a = *main.GetFlvMetaData();
    EXPECT_EQ((std::vector<double>{a.duration, a.frameRate, a.audioDataRate, a.videoDataRate, double(a.width),
                                   double(a.height), double(a.videoCodecId)}),
              before);
}

INSTANTIATE_TEST_SUITE_P(Flv, JoinOfManyParts, testing::Values("flv1_mp3", "h264_aac", "h264_aac_late_video"));
