// clipwerk-cli's AVI and WAV commands on files that GStreamer's avimux and mencoder wrote
// (sound one compressed frame per chunk, sound ahead of the video, A-law, GSM, sound that
// starts late), judged by ffprobe, ffmpeg and the files' own chunk order.

#include "Oracle.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string A(const std::string& name) { return Fixture("avi/" + name).string(); }

uint32_t Le32(const std::string& b, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// What the file's own chunks say: the stream headers and the data chunks in file order.
struct AviLayout {
    struct Stream {
        std::string type;   // "vids", "auds"
        uint32_t scale = 0, rate = 0, start = 0, sampleSize = 0;
    };
    struct Chunk {
        int stream;
        uint32_t size;
    };
    uint32_t avihFlags = 0;
    std::vector<Stream> streams;
    std::vector<Chunk> chunks;
};

void Walk(const std::string& b, size_t pos, size_t end, AviLayout& out)
{
    while (pos + 8 <= end) {
        const std::string id = b.substr(pos, 4);
        const uint32_t size = Le32(b, pos + 4);
        const size_t body = pos + 8;
        const size_t next = body + size + (size & 1);
        if ((id == "RIFF" || id == "LIST") && size >= 4) {
            Walk(b, body + 4, std::min(body + size, end), out);
        } else if (id == "avih" && size >= 16) {
            out.avihFlags = Le32(b, body + 12);
        } else if (id == "strh" && size >= 48) {
            out.streams.push_back({b.substr(body, 4), Le32(b, body + 20), Le32(b, body + 24), Le32(b, body + 28),
                                   Le32(b, body + 44)});
        } else if (id.size() == 4 && std::isdigit(static_cast<unsigned char>(id[0])) &&
                   std::isdigit(static_cast<unsigned char>(id[1]))) {
            out.chunks.push_back({(id[0] - '0') * 10 + (id[1] - '0'), size});
        }
        pos = next;
    }
}

AviLayout LayoutOf(const fs::path& file)
{
    const std::string b = ReadAll(file);
    AviLayout layout;
    Walk(b, 0, b.size(), layout);
    return layout;
}

int StreamOfType(const AviLayout& l, const std::string& type)
{
    for (size_t i = 0; i < l.streams.size(); ++i) {
        if (l.streams[i].type == type) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// In file order, every chunk starts no more than a second after the data written before
// it of each other stream that still has data to come (the time each stream has reached
// counts from its dwStart), and the file says it is interleaved.
void ExpectInterleaved(const fs::path& file)
{
    const AviLayout l = LayoutOf(file);
    ASSERT_EQ(l.streams.size(), 2u);
    std::vector<double> reached(2), total(2);
    std::vector<int64_t> samples(2), bytes(2);
    auto seconds = [&](size_t s, int64_t n) {
        return static_cast<double>(l.streams[s].start + n) * l.streams[s].scale / l.streams[s].rate;
    };
    std::vector<int64_t> count(2), sumBytes(2);
    for (const auto& c : l.chunks) {
        const auto s = static_cast<size_t>(c.stream);
        sumBytes[s] += c.size;
        count[s] += 1;
    }
    for (size_t s = 0; s < 2; ++s) {
        const uint32_t ss = l.streams[s].sampleSize;
        total[s] = seconds(s, ss != 0 ? sumBytes[s] / ss : count[s]);
        reached[s] = seconds(s, 0);
    }
    for (size_t i = 0; i < l.chunks.size(); ++i) {
        const auto s = static_cast<size_t>(l.chunks[i].stream);
        const size_t other = 1 - s;
        const double at = seconds(s, samples[s]);
        if (reached[other] < total[other]) {
            EXPECT_LE(at, reached[other] + 1.0) << "chunk " << i << " of stream " << s;
        }
        const uint32_t ss = l.streams[s].sampleSize;
        bytes[s] += l.chunks[i].size;
        samples[s] = ss != 0 ? bytes[s] / ss : samples[s] + 1;
        reached[s] = seconds(s, samples[s]);
    }
    EXPECT_NE(l.avihFlags & 0x100u, 0u) << "AVIF_ISINTERLEAVED";
}

// The hashes of the packets of one kind numbered [first, end) in file order.
std::vector<std::string> PacketRange(const std::string& file, char kind, size_t first, size_t end)
{
    const auto all = HashesOf(file, kind);
    end = std::min(end, all.size());
    return first < end ? std::vector<std::string>(all.begin() + first, all.begin() + end) : std::vector<std::string>{};
}

// The fact chunk's sample count of a WAV file, or -1 without one before the data.
long long FactCount(const fs::path& file)
{
    const std::string b = ReadAll(file);
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const std::string id = b.substr(pos, 4);
        const uint32_t size = Le32(b, pos + 4);
        if (id == "fact" && size >= 4) {
            return Le32(b, pos + 8);
        }
        if (id == "data") {
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return -1;
}

// The sample frames the decoder gets out of the file's sound.
long long DecodedSampleFrames(const fs::path& file)
{
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a", "-ac", "1", "-f",
                                     "s16le", "-"});
    return static_cast<long long>(r.out.size() / 2);
}

const RunCase kCases[] = {
    // 44.1 kHz MP3, 1,152 samples a chunk: 1 s lies in chunk 38 (38.28), and chunks up to
    // 76 (76.56) start before 2 s, whatever the frame rate of the video beside it.
    {"WavExtractOfOneFramePerChunkMp3FromAvimux",
     {"wav", "extract", A("gst_mpeg4_mp3vbr.avi"), "--from", "0:00:01", "--to", "0:00:02", "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(HashesOf(p.out, 'a'), PacketRange(A("gst_mpeg4_mp3vbr.avi"), 'a', 38, 77)); }},
    {"WavExtractOfOneFramePerChunkMp3FromMencoder",
     {"wav", "extract", A("mencoder_x264_mp3vbr.avi"), "--from", "0:00:01", "--to", "0:00:02", "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(HashesOf(p.out, 'a'), PacketRange(A("mencoder_x264_mp3vbr.avi"), 'a', 38, 77)); }},
    // Without --to: the whole sound, not the part that nBlockAlign and the byte rate suggest.
    {"WavExtractWithoutRangeKeepsEveryMp3Frame", {"wav", "extract", A("gst_mpeg4_mp3vbr.avi"), "-o", "OUT"}, "e.wav",
     [](const Paths& p) { EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(A("gst_mpeg4_mp3vbr.avi"), 'a')); }},
    // 25 fps, key frames 0, 25, 50: 1.1 s lies in frame 27, and frames up to 49 start before
    // 1.999 s. The section starts at key frame 25 and decodes from there.
    {"ExtractWithoutAKeyFrameInTheRangeStartsAtTheOneBefore",
     {"avi", "extract", A("mencoder_x264_mp3vbr.avi"), "--from", "0:00:01.100", "--to", "0:00:01.999", "-o", "OUT"},
     "e.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), PacketRange(A("mencoder_x264_mp3vbr.avi"), 'v', 25, 50));
         // the sound of frames 25 to 49: 1 s to 2 s, chunks 38 (38.28) up to 77 (76.56)
         EXPECT_EQ(HashesOf(p.out, 'a'), PacketRange(A("mencoder_x264_mp3vbr.avi"), 'a', 38, 77));
         ExpectInterleaved(p.out);
     }},
    // 29.97 fps, key frames every 25: 1.2 s lies in frame 35, frames up to 47 start before
    // 1.6 s, and no key frame lies inside.
    {"ExtractWithoutAKeyFrameInsideFromAvimux",
     {"avi", "extract", A("gst_mpeg4_mp3vbr.avi"), "--from", "0:00:01.200", "--to", "0:00:01.600", "-o", "OUT"},
     "e.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), PacketRange(A("gst_mpeg4_mp3vbr.avi"), 'v', 25, 48));
         ExpectInterleaved(p.out);
     }},
    // The sound lies ahead of the video in the source; the connection interleaves it and
    // keeps every packet of both files, except the first file's sound frames that lie
    // mostly past its last frame, 10.01 s: frames 383 (10.005 s to 10.031 s) and 384. The
    // last file keeps all of its sound.
    {"LinkOfSoundAheadOfVideoIsInterleaved",
     {"avi", "link", A("gst_mpeg4_mp3vbr.avi"), A("gst_mpeg4_mp3vbr.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         const auto v = HashesOf(A("gst_mpeg4_mp3vbr.avi"), 'v');
         const auto a = HashesOf(A("gst_mpeg4_mp3vbr.avi"), 'a');
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({v, v}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({PacketRange(A("gst_mpeg4_mp3vbr.avi"), 'a', 0, 383), a}));
         ExpectInterleaved(p.out);
     }},
    // 95 frames at 25 fps end at 3.8 s; sound frame 145 (3.788 s to 3.814 s) lies mostly past
    // that and gives way to the second file's sound.
    {"LinkOfPreloadedSoundIsInterleaved",
     {"avi", "link", A("mencoder_x264_mp3vbr.avi"), A("mencoder_x264_mp3vbr.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         const auto v = HashesOf(A("mencoder_x264_mp3vbr.avi"), 'v');
         const auto a = HashesOf(A("mencoder_x264_mp3vbr.avi"), 'a');
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({v, v}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({PacketRange(A("mencoder_x264_mp3vbr.avi"), 'a', 0, 145), a}));
         ExpectInterleaved(p.out);
     }},
    {"LinkOfPcmIsInterleavedAndKeepsEveryByte",
     {"avi", "link", A("mjpeg_pcm.avi"), A("mjpeg_pcm.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         const auto v = HashesOf(A("mjpeg_pcm.avi"), 'v');
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({v, v}));
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("mjpeg_pcm.avi"), 'a') + StreamBytes(A("mjpeg_pcm.avi"), 'a'));
         ExpectInterleaved(p.out);
     }},
    {"ExtractWithoutRangeIsInterleavedAndKeepsEveryPacket", {"avi", "extract", A("gst_mpeg4_mp3vbr.avi"), "-o", "OUT"},
     "e.avi",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(A("gst_mpeg4_mp3vbr.avi"), 'v'));
         // the sound to its own end, past the end of the last frame at 10.01 s
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(A("gst_mpeg4_mp3vbr.avi"), 'a'));
         ExpectInterleaved(p.out);
     }},
    // The sound starts at sample 5,513 (0.5 s) of 11,025 a second. A connection and an
    // extraction from the start keep it there; a section from 1 s starts its sound with
    // its first frame. In a connection the second file's lead is kept as silence: its
    // sound starts at 2.5 s (sample 27,563), after the first file's 16,384 samples, which
    // end at sample 21,897.
    {"LinkKeepsSoundThatStartsLate",
     {"avi", "link", A("gst_pcm_late_sound.avi"), A("gst_pcm_late_sound.avi"), "-o", "OUT"}, "l.avi",
     [](const Paths& p) {
         const AviLayout l = LayoutOf(p.out);
         ASSERT_GE(StreamOfType(l, "auds"), 0);
         EXPECT_EQ(l.streams[static_cast<size_t>(StreamOfType(l, "auds"))].start, 5513u);
         const std::string sound = StreamBytes(A("gst_pcm_late_sound.avi"), 'a');
         const size_t silence = 2 * (27563 - 21897);   // 2 bytes a sample
         EXPECT_EQ(StreamBytes(p.out, 'a'), sound + std::string(silence, '\0') + sound);
         ExpectInterleaved(p.out);
     }},
    {"ExtractFromTheStartKeepsSoundThatStartsLate", {"avi", "extract", A("gst_pcm_late_sound.avi"), "-o", "OUT"},
     "e.avi",
     [](const Paths& p) {
         const AviLayout l = LayoutOf(p.out);
         ASSERT_GE(StreamOfType(l, "auds"), 0);
         EXPECT_EQ(l.streams[static_cast<size_t>(StreamOfType(l, "auds"))].start, 5513u);
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("gst_pcm_late_sound.avi"), 'a'));
     }},
    {"ExtractAfterTheSoundStartsBeginsItWithTheFirstFrame",
     {"avi", "extract", A("gst_pcm_late_sound.avi"), "--from", "0:00:01", "-o", "OUT"}, "e.avi",
     [](const Paths& p) {
         const AviLayout l = LayoutOf(p.out);
         ASSERT_GE(StreamOfType(l, "auds"), 0);
         EXPECT_EQ(l.streams[static_cast<size_t>(StreamOfType(l, "auds"))].start, 0u);
         // stream samples 11,025 on are bytes (11,025 - 5,513) × 2 on of the stored sound
         EXPECT_EQ(StreamBytes(p.out, 'a'), StreamBytes(A("gst_pcm_late_sound.avi"), 'a').substr(11024));
     }},
};

class AviOtherMuxersRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AviOtherMuxersRun, OutputHoldsExactlyTheKeptSamples)
{
    ExpectRunSucceeds(GetParam(), "avi_other");
}

INSTANTIATE_TEST_SUITE_P(AviOtherMuxers, AviOtherMuxersRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The separation writes compressed sound as a WAV file with a fact chunk that counts the
// sample frames the sound decodes to.
TEST(AviSplitAudio, CompressedSoundGetsAFactChunk)
{
    struct Case {
        const char* file;
        const char* codec;
    };
    const Case cases[] = {
        {"gst_mpeg4_alaw.avi", "pcm_alaw"},
        {"mencoder_mpeg4_gsm.avi", "gsm_ms"},
        {"raw_two_audio.avi", "adpcm_ima_wav"},
        {"gst_mpeg4_mp3vbr.avi", "mp3"},
    };
    const fs::path dir = testsupport::TempDir("conformance_avi_fact");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = dir / (std::string(c.file) + ".wav");
        const auto r = RunCli({"avi", "split-audio", A(c.file), "-o", out.string(), "-q", "--force"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), c.codec);
        EXPECT_EQ(CleanOutputProblems(out), "");
        if (std::strcmp(c.codec, "mp3") == 0) {
            // 1,152 sample frames in every MP3 frame, one frame a chunk
            EXPECT_EQ(FactCount(out), static_cast<long long>(HashesOf(A(c.file), 'a').size()) * 1152);
        } else {
            EXPECT_EQ(FactCount(out), DecodedSampleFrames(out));
        }
    }
    // PCM needs none.
    const fs::path pcm = dir / "pcm.wav";
    ASSERT_EQ(RunCli({"avi", "split-audio", A("mjpeg_pcm.avi"), "-o", pcm.string(), "-q", "--force"}).exitCode, 0);
    EXPECT_EQ(FactCount(pcm), -1);
}

} // namespace
