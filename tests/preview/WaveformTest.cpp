#include "MediaProbe.h"
#include "preview/Waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace clipwerk::preview;

namespace {

// The same bins from ffmpeg's own decode of the file: its samples as 32-bit floats.
CWaveform ReferenceBins(const std::string& fixture)
{
    const auto path = testsupport::Fixture(fixture);
    const std::string rate = testsupport::ProbeValue(path, "stream=sample_rate", "a:0");
    const std::string channels = testsupport::ProbeValue(path, "stream=channels", "a:0");
    const auto decoded = testsupport::Run({"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:a:0", "-f", "f32le", "-"});
    const int r = std::stoi(rate);
    const int ch = std::stoi(channels);
    CWaveform out;
    const size_t frames = decoded.out.size() / sizeof(float) / static_cast<size_t>(ch);
    for (size_t i = 0; i < frames; ++i) {
        const auto bin = static_cast<size_t>(static_cast<int64_t>(i) * 1000 / r / CWaveform::kBinMs);
        if (bin >= out.low.size()) {
            out.low.resize(bin + 1, 0.0f);
            out.high.resize(bin + 1, 0.0f);
        }
        for (int c = 0; c < ch; ++c) {
            float v = 0;
            std::memcpy(&v, decoded.out.data() + (i * static_cast<size_t>(ch) + static_cast<size_t>(c)) * sizeof(float), sizeof v);
            out.low[bin] = std::min(out.low[bin], std::clamp(v, -1.0f, 1.0f));
            out.high[bin] = std::max(out.high[bin], std::clamp(v, -1.0f, 1.0f));
        }
    }
    out.durationMs = static_cast<int64_t>(frames) * 1000 / r;
    return out;
}

} // namespace

TEST(Waveform, BinsMatchADecodeOfTheSameSoundByAnotherReader)
{
    // PCM, IMA ADPCM and MP3 in WAV; MP3 stored as a byte stream in a GStreamer AVI; WMA.
    for (const char* fixture : {"wav/pcm16.wav", "wav/ima_adpcm.wav", "wav/mp3.wav", "avi/gst_mpeg4_mp3vbr.avi",
                                "wmv/wmav2_only.wma"}) {
        SCOPED_TRACE(fixture);
        CWaveform ours;
        ASSERT_EQ(ReadWaveform(testsupport::Fixture(fixture).wstring(), ours), 0);
        const CWaveform reference = ReferenceBins(fixture);
        ASSERT_FALSE(reference.low.empty());
        // Decoders may differ by a frame of priming at the start or the end.
        EXPECT_NEAR(static_cast<double>(ours.durationMs), static_cast<double>(reference.durationMs), 60.0);
        const size_t bins = std::min(ours.low.size(), reference.low.size());
        size_t close = 0;
        float loudest = 0;
        for (size_t i = 0; i < bins; ++i) {
            close += std::fabs(ours.high[i] - reference.high[i]) < 0.02f && std::fabs(ours.low[i] - reference.low[i]) < 0.02f;
            loudest = std::max(loudest, ours.high[i]);
        }
        EXPECT_GT(loudest, 0.05f);   // there is sound, not silence
        EXPECT_GE(close * 100, bins * 95) << close << " of " << bins << " bins agree";
    }
}

TEST(Waveform, AFileWithoutSoundHasNone)
{
    CWaveform out;
    EXPECT_EQ(ReadWaveform(testsupport::Fixture("avi/mpeg4_only.avi").wstring(), out), kNoSound);
    EXPECT_TRUE(out.low.empty());
}
