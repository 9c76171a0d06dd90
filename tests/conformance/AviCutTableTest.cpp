// Section extraction through clipwerk-cli on files from ffmpeg, GStreamer's avimux,
// mencoder and a hand-built layout, with MP3 and AC-3 sound stored one frame per chunk and
// as byte streams: every output decodes from its first frame, starts with a key frame,
// holds every packet of the range (counted against ffprobe's reading of the input), starts
// its sound within one sound frame of the picture, and is what --plan said it would be. WAV
// cuts of VBR MP3 follow the frames' own times.

#include "Oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace conformance;
using testsupport::Fixture;

namespace {

// One packet of a stream as ffprobe reads it, with its time in seconds.
struct Timed {
    double time = 0;
    double duration = 0;
    bool key = false;
    std::string md5;
};

// ffprobe's times have microseconds; hashes are of the packet data.
std::vector<Timed> TimedPackets(const fs::path& file, char kind)
{
    const std::string selector = std::string(1, kind) + ":0";
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", selector, "-show_data_hash", "md5",
                                     "-show_entries", "packet=pts_time,duration_time,flags,data_hash", "-of",
                                     "csv=p=0", file.string()});
    std::vector<Timed> packets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, duration, flags;
        Timed t;
        std::getline(fields, time, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, flags, ',');
        std::getline(fields, t.md5, ',');
        t.time = std::stod(time);
        t.duration = duration == "N/A" ? 0 : std::stod(duration);
        t.key = flags.find('K') != std::string::npos;
        packets.push_back(t);
    }
    EXPECT_EQ(r.exitCode, 0) << file;
    return packets;
}

std::vector<std::string> HashRange(const std::vector<Timed>& packets, size_t first, size_t last)
{
    std::vector<std::string> kept;
    for (size_t i = first; i <= last && i < packets.size(); ++i) {
        kept.push_back(packets[i].md5);
    }
    return kept;
}

std::vector<std::string> AllHashes(const std::vector<Timed>& packets) { return HashRange(packets, 0, packets.size()); }

constexpr double kEps = 2e-6;

// The last packet that starts at or before t (the first one when none does).
size_t Holding(const std::vector<Timed>& packets, double t)
{
    size_t at = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].time <= t + kEps) {
            at = i;
        }
    }
    return at;
}

// The last packet that starts before t, and at least first.
size_t LastBefore(const std::vector<Timed>& packets, double t, size_t first)
{
    size_t at = first;
    for (size_t i = first; i < packets.size(); ++i) {
        if (packets[i].time < t - kEps) {
            at = i;
        }
    }
    return at;
}

// The value after "key " in the plan's lines, or -1.
long long PlanValue(const std::string& plan, const std::string& key)
{
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + " ", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return -1;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What ffmpeg says while it decodes the whole file; its guess of a channel layout that the
// WAV format does not store is no fault of the file.
std::string DecodeWarnings(const fs::path& file)
{
    const auto r = testsupport::Run({"ffmpeg", "-v", "warning", "-i", file.string(), "-f", "null", "-"});
    std::istringstream lines(r.out + r.err);
    std::string warnings;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Guessed Channel Layout") == std::string::npos) {
            warnings += line + "\n";
        }
    }
    return warnings;
}

struct Range {
    const char* name;
    const char* from;   // null: not given
    const char* to;
};

struct Case {
    const char* format;   // "avi" or "wav"
    const char* file;
    Range range;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info);
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName({c, 0}); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string file = fs::path(info.param.file).stem().string();
    if (std::string(info.param.format) == "wav") {
        file = "Wav_" + file + "_" + fs::path(info.param.file).extension().string().substr(1);
    }
    std::string name = file + "_" + info.param.range.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

double Seconds(const char* text)
{
    return text == nullptr ? std::numeric_limits<double>::infinity() : std::stod(text);
}

std::vector<std::string> Args(const Case& c, const fs::path& out, bool plan)
{
    std::vector<std::string> args = {c.format, "extract", Fixture(c.file).string(), "-o", out.string()};
    if (c.range.from != nullptr) {
        args.insert(args.end(), {"--from", std::string("0:00:0") + c.range.from});
    }
    if (c.range.to != nullptr) {
        args.insert(args.end(), {"--to", std::string("0:00:0") + c.range.to});
    }
    if (plan) {
        args.push_back("--plan");
    }
    return args;
}

class CutTable : public ::testing::TestWithParam<Case> {};

TEST_P(CutTable, TheOutputHoldsTheRangeFromAKeyFrameAndIsWhatThePlanSaid)
{
    const Case& c = GetParam();
    const bool wav = std::string(c.format) == "wav";
    const fs::path dir = testsupport::TempDir("cut_table_" + CaseName({c, 0}));
    const fs::path out = dir / (wav ? "e.wav" : "e.avi");
    const auto plan = RunCli(Args(c, dir / "plan.out", true));
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    EXPECT_FALSE(fs::exists(dir / "plan.out"));
    const auto run = RunCli(Args(c, out, false));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The run says its plan's first line before its progress.
    EXPECT_EQ(FirstLine(run.err), "clipwerk-cli: " + FirstLine(plan.out));
    EXPECT_EQ(DecodeWarnings(out), "");
    EXPECT_EQ(PlanValue(plan.out, "bytes"), static_cast<long long>(fs::file_size(out)));

    const double from = c.range.from == nullptr ? 0 : Seconds(c.range.from);
    const double to = Seconds(c.range.to);
    const fs::path input = Fixture(c.file);
    const auto sound = TimedPackets(input, 'a');
    const auto kept = TimedPackets(out, 'a');
    ASSERT_FALSE(sound.empty());
    ASSERT_FALSE(kept.empty());
    double soundFrom = from;
    double soundUntil = to;
    if (!wav) {
        const auto video = TimedPackets(input, 'v');
        const auto frames = TimedPackets(out, 'v');
        ASSERT_FALSE(frames.empty());
        // From the key frame at or before the frame holding the start to the last frame
        // that starts before the end.
        size_t key = Holding(video, from);
        while (key > 0 && !video[key].key) {
            --key;
        }
        const size_t last = LastBefore(video, to, Holding(video, from));
        EXPECT_TRUE(frames.front().key);
        EXPECT_EQ(AllHashes(frames), HashRange(video, key, last));
        EXPECT_EQ(PlanValue(plan.out, "start-ms"), std::llround(video[key].time * 1000));
        const double frame = video.front().duration;
        const long long numbered = std::llround((video[last].time - video[key].time) / frame) + 1;
        EXPECT_EQ(PlanValue(plan.out, "video"), numbered);
        EXPECT_EQ(std::stoll(testsupport::ProbeValue(out, "stream=nb_frames", "v:0")), numbered);
        // The sound from the frame holding the first picture's time, to the end of the last
        // picture or on to the asked end.
        soundFrom = video[key].time;
        soundUntil = c.range.to == nullptr ? to : std::max(video[last].time + frame, to);
        EXPECT_LT(std::abs(kept.front().time - frames.front().time), sound.front().duration);
    }
    const size_t first = soundFrom < sound.front().time ? 0 : Holding(sound, soundFrom);
    EXPECT_LE(sound[first].time, soundFrom + kEps);
    EXPECT_GT(sound[first].time + sound[first].duration, soundFrom - kEps);
    EXPECT_EQ(AllHashes(kept), HashRange(sound, first, LastBefore(sound, soundUntil, first)));
    EXPECT_EQ(PlanValue(plan.out, "audio"), static_cast<long long>(kept.size()));
    if (wav) {
        // A WAV file's duration comes from its byte rate: that of the frames it holds.
        double played = 0;
        for (const Timed& t : kept) {
            played += t.duration;
        }
        EXPECT_NEAR(std::stod(testsupport::ProbeValue(out, "format=duration")), played, sound.front().duration / 2);
    }
}

const Range kAviRanges[] = {
    {"InsideAGroup", "1.3", "3.0"},
    {"FromTheStart", "0", "0.5"},
    {"ShortWithoutAKeyFrame", "2.5", "2.6"},
    {"AfterTheLastKeyFrameToTheEnd", "4.9", nullptr},
    {"StartEqualToEndAtAKeyFrame", "1.6", "1.6"},
    {"WholeFile", nullptr, nullptr},
};
const Range kWavRanges[] = {
    {"Inside", "1.3", "2.0"},
    {"FromTheStart", "0", "0.5"},
    {"Short", "2.5", "2.52"},
    {"ToTheEnd", "2.9", nullptr},
    {"StartEqualToEnd", "1.0", "1.0"},
    {"Whole", nullptr, nullptr},
};
const char* const kAviFiles[] = {
    "avi/cut_ffmpeg_mp3.avi",   "avi/cut_ffmpeg_ac3.avi",       "avi/cut_gst_mp3cbr.avi",
    "avi/cut_gst_ac3.avi",      "avi/cut_mencoder_mp3cbr.avi",  "avi/cut_hand_mp3_split.avi",
};
// mp3_vbr_3s.wav: VBR MP3 with nAvgBytesPerSec 0, large frames then small ones, so that a
// byte's time at the average rate is far from its frame's.
const char* const kWavFiles[] = {
    "wav/cut_ffmpeg_mp3.wav", "wav/cut_ffmpeg_ac3.wav",     "avi/cut_gst_mp3cbr.avi",
    "avi/cut_gst_ac3.avi",    "avi/cut_hand_mp3_split.avi", "wav/mp3_vbr_3s.wav",
};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const char* file : kAviFiles) {
        for (const Range& r : kAviRanges) {
            cases.push_back({"avi", file, r});
        }
    }
    for (const char* file : kWavFiles) {
        for (const Range& r : kWavRanges) {
            cases.push_back({"wav", file, r});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, CutTable, ::testing::ValuesIn(AllCases()), CaseName);

TEST(CutTableEmpty, RangesWithoutDataFailWith1301AndWriteNothing)
{
    struct Empty {
        const char* format;
        const char* file;
        std::vector<std::string> range;
    };
    const Empty cases[] = {
        {"avi", "avi/cut_gst_mp3cbr.avi", {"--from", "0:00:09"}},
        {"avi", "avi/cut_gst_mp3cbr.avi", {"--from", "0:00:03", "--to", "0:00:02"}},
        {"wav", "wav/cut_ffmpeg_ac3.wav", {"--from", "0:00:04"}},
        {"wav", "avi/cut_hand_mp3_split.avi", {"--from", "0:00:02", "--to", "0:00:01.5"}},
    };
    const fs::path dir = testsupport::TempDir("cut_table_empty");
    for (const Empty& c : cases) {
        for (bool plan : {false, true}) {
            const fs::path out = dir / (std::string("e.") + c.format);
            std::vector<std::string> args = {c.format, "extract", Fixture(c.file).string(), "-o", out.string()};
            args.insert(args.end(), c.range.begin(), c.range.end());
            if (plan) {
                args.push_back("--plan");
            }
            const auto r = RunCli(args);
            EXPECT_NE(r.exitCode, 0) << c.file;
            EXPECT_NE(r.err.find("1301"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

} // namespace
