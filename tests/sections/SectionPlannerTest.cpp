// The planners that keep an input open give, plan for plan, what the one-shot plans give:
// a split asks hundreds of them and the parts must land where --plan says they do.

#include "MediaProbe.h"
#include "ops/SectionFormats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace clipwerk::ops;

namespace {

struct CInput {
    const char* format;
    const char* fixture;
};

std::vector<CInput> Inputs()
{
    std::vector<CInput> inputs;
#ifdef CLIPWERK_HAVE_AVI
    inputs.push_back({"avi", "avi/mpeg4_mp3.avi"});            // ffmpeg
    inputs.push_back({"avi", "avi/gst_mpeg4_mp3vbr.avi"});     // GStreamer
    inputs.push_back({"avi", "avi/cut_mencoder_mp3cbr.avi"});  // MP3 as a byte stream
    inputs.push_back({"avi", "avi/gst_pcm_late_sound.avi"});
    inputs.push_back({"avi", "avi/mjpeg_pcm.avi"});            // sound of fixed-size samples
    inputs.push_back({"avi", "avi/ntsc_gop45.avi"});           // 29.97 frames a second
    inputs.push_back({"avi", "avi/join_ac3_empty_chunks.avi"});
    inputs.push_back({"wav", "wav/pcm16.wav"});
    inputs.push_back({"wav", "wav/cut_ffmpeg_mp3.wav"});        // frames found from their headers
    inputs.push_back({"wav", "wav/ms_adpcm.wav"});
    inputs.push_back({"wav", "avi/mpeg4_mp3.avi"});             // the sound of an AVI file
#endif
#ifdef CLIPWERK_HAVE_WMV
    inputs.push_back({"wmv", "wmv/wmv2_wmav2.wmv"});
    inputs.push_back({"wmv", "wmv/gst_av.wmv"});
    inputs.push_back({"wma", "wmv/wmav2_only.wma"});
#endif
#ifdef CLIPWERK_HAVE_FLV
    inputs.push_back({"flv", "flv/flv1_mp3.flv"});
    inputs.push_back({"flv", "flv/gst_flvmux.flv"});
    inputs.push_back({"flv", "flv/h264_aac.flv"});
#endif
#ifdef CLIPWERK_HAVE_MP4
    inputs.push_back({"mp4", "mp4/gst_mp4mux.mp4"});
    inputs.push_back({"mp4", "mp4/bframes.mp4"});
    inputs.push_back({"mp4", "mp4/fragmented.mp4"});
    inputs.push_back({"mp4", "mp4/audio_only.m4a"});
#endif
    return inputs;
}

std::string Describe(const CCutPlan& p)
{
    std::ostringstream text;
    text << "asked " << p.askedFromMs << ".." << p.askedToMs << " start " << p.startMs << " ("
         << static_cast<int>(p.start) << ") end " << p.endMs << " bytes " << p.expectedBytes;
    for (const CStreamCut& s : p.streams) {
        text << " " << std::string(s.kind.begin(), s.kind.end()) << " " << s.samples;
    }
    return text.str();
}

TEST(SectionPlanner, AnOpenedInputGivesTheOneShotPlanOfEveryRangeInAnyOrder)
{
    // Whole, leading, inner, an instant, a tail, one past the end and a reversed one; then the
    // same again backwards, so a planner that kept something of its last answer would show it.
    std::vector<std::pair<int64_t, int64_t>> ranges{{0, -1},    {0, 1000},   {1500, 3500}, {700, 700}, {2000, -1},
                                                    {40, 1960}, {999, 1001}, {900000, -1}, {3000, 1000}};
    ranges.insert(ranges.end(), ranges.rbegin(), ranges.rend());
    for (const CInput& input : Inputs()) {
        SCOPED_TRACE(std::string(input.format) + " " + input.fixture);
        const CFormatCut* cut = FindFormatCut(input.format);
        ASSERT_NE(cut, nullptr);
        const std::wstring path = testsupport::Fixture(input.fixture).wstring();
        CPlanFunction planner;
        ASSERT_EQ(cut->openPlanner(path, planner), 0);
        int planned = 0;
        for (const auto& [from, to] : ranges) {
            CCutPlan once;
            CCutPlan opened;
            const int onceCode = cut->plan(path, from, to, once);
            const int openedCode = planner(from, to, opened);
            planned += onceCode == 0 ? 1 : 0;
            // A refused range leaves what the plan says undefined beyond its code.
            EXPECT_EQ(onceCode == 0 ? Describe(once) : "code " + std::to_string(onceCode),
                      openedCode == 0 ? Describe(opened) : "code " + std::to_string(openedCode))
                << from << ".." << to;
        }
        EXPECT_GE(planned, 8);   // four ranges at least hold data: the comparison is of real plans
    }
}

TEST(SectionPlanner, AnInputThatCannotBeReadIsRefusedAsTheOneShotPlanRefusesIt)
{
    const std::wstring missing = (testsupport::TempDir("section_planner") / "missing.x").wstring();
    const std::wstring notMedia = testsupport::Fixture("wmv/gst_av.wmv.buffers").wstring();
    for (const CFormatCut& cut : FormatCuts()) {
        SCOPED_TRACE(cut.format);
        for (const std::wstring& path : {missing, notMedia}) {
            CCutPlan plan;
            const int once = cut.plan(path, 0, -1, plan);
            CPlanFunction planner;
            EXPECT_NE(once, 0);
            EXPECT_EQ(cut.openPlanner(path, planner), once);
        }
    }
}

} // namespace
