// Frame boundaries of byte-stream sound, found from the headers around a position, on MP3
// frames that ffprobe located, with bytes that are no frame put between two of them.
#include "ops/AviExtract.h"
#include "ops/SoundFrames.h"
#include "avi/DecWAV.h"
#include "FakeHost.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace clipwerk;
using testsupport::Fixture;

namespace {

std::wstring W(const fs::path& p) { return p.wstring(); }

struct Frame {
    long long pos = 0;
    long long size = 0;
};

// The MP3 frames of a WAV file as ffprobe finds them: file offset and size.
std::vector<Frame> ProbedFrames(const fs::path& file)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of",
                                     "default=nw=1", file.string()});
    std::vector<Frame> frames;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("size=", 0) == 0) {
            frames.push_back({0, std::stoll(line.substr(5))});
        } else if (line.rfind("pos=", 0) == 0 && !frames.empty()) {
            frames.back().pos = std::stoll(line.substr(4));
        }
    }
    return frames;
}

void Le32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// A WAV file of MP3 bytes stored as a byte stream (nBlockAlign 1), 32 kbit/s at 32 kHz mono.
void WriteMp3Wav(const fs::path& path, const std::string& data)
{
    std::string fmt = {0x55, 0, 1, 0};   // MPEG layer 3, mono
    Le32(fmt, 32000);
    Le32(fmt, 4000);
    fmt += std::string{1, 0, 0, 0, 12, 0};   // nBlockAlign 1, 0 bits, cbSize 12
    fmt += std::string{1, 0, 2, 0, 0, 0, static_cast<char>(144), 0, 1, 0, 0x71, 0x05};   // MPEGLAYER3WAVEFORMAT
    std::string b = "WAVEfmt ";
    Le32(b, static_cast<uint32_t>(fmt.size()));
    b += fmt + "data";
    Le32(b, static_cast<uint32_t>(data.size()));
    b += data;
    if (data.size() % 2 != 0) {
        b += '\0';
    }
    std::ofstream out(path, std::ios::binary);
    out << "RIFF";
    std::string size;
    Le32(size, static_cast<uint32_t>(b.size()));
    out << size << b;
}

} // namespace

TEST(SoundFrames, BoundariesAreFoundAroundBytesThatAreNoFrame)
{
    const fs::path source = Fixture("wav/cut_ffmpeg_mp3.wav");
    const auto frames = ProbedFrames(source);
    ASSERT_GT(frames.size(), 20u);
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long long dataStart = frames.front().pos;
    const long long dataEnd = frames.back().pos + frames.back().size;
    // 300 bytes that are no frame (a sync pattern among them) after frame 10.
    std::string junk(300, '\x5a');
    junk[40] = '\xff';
    junk[41] = '\xfb';
    const long long cut = frames[11].pos - dataStart;
    const std::string data = bytes.substr(dataStart, cut) + junk + bytes.substr(frames[11].pos, dataEnd - frames[11].pos);
    const fs::path dir = testsupport::TempDir("sound_frames");
    WriteMp3Wav(dir / "junk.wav", data);

    media::CDecWAV reader;
    ASSERT_EQ(reader.Open(W(dir / "junk.wav")), 0);
    ops::CSoundFrames grid;
    ASSERT_TRUE(grid.Open(reader.GetAudioStream(), 0x55));
    const auto at = [&](size_t frame) { return frames[frame].pos - dataStart + (frame > 10 ? 300 : 0); };
    struct Case {
        long long byte;
        long long before;   // FrameStartAtOrBefore
        long long after;    // FrameStartAtOrAfter
    };
    const Case cases[] = {
        {0, 0, 0},
        {at(5), at(5), at(5)},
        {at(5) + 1, at(5), at(6)},
        {at(10) + 1, at(10), at(11) - 300},   // inside frame 10: its end, where the junk begins
        {cut + 100, at(11), at(11)},          // inside the junk: the frame after it
        {at(11) + 7, at(11), at(12)},
        {static_cast<long long>(data.size()) - 1, at(frames.size() - 1), static_cast<long long>(data.size())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.FrameStartAtOrBefore(c.byte), c.before) << c.byte;
        EXPECT_EQ(grid.FrameStartAtOrAfter(c.byte), c.after) << c.byte;
    }
    EXPECT_EQ(grid.CountFrames(0, grid.Bytes()), static_cast<int64_t>(frames.size()));
    EXPECT_EQ(grid.CountFrames(at(3), at(20)), 17);
    reader.Close();

    // A cut that starts in the junk starts with the frame after it and decodes cleanly.
    const int64_t fromMs = static_cast<int64_t>((cut + 100) * 1000 / 4000);
    ops::CCutPlan plan;
    ASSERT_EQ(ops::PlanWavCut(W(dir / "junk.wav"), fromMs, fromMs + 200, plan), 0);
    CFakeHost host;
    ASSERT_EQ(ops::CWavExtractOpe(host).Run(W(dir / "junk.wav"), W(dir / "e.wav"), fromMs, fromMs + 200), 0);
    EXPECT_EQ(testsupport::DecodeErrors(dir / "e.wav").err, "");
    const auto kept = testsupport::PacketHashesOfType(dir / "e.wav", 'a');
    const auto all = testsupport::PacketHashesOfType(source, 'a');
    // Every frame from 11 on that starts before the end's byte (4,000 bytes a second).
    std::vector<std::string> expected;
    for (size_t f = 11; f < frames.size() && at(f) < (fromMs + 200) * 4; ++f) {
        expected.push_back(all[f]);
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(plan.streams.at(0).samples, static_cast<int64_t>(kept.size()));
}
