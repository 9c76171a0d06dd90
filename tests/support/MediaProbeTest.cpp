#include "MediaProbe.h"

#include <gtest/gtest.h>

using namespace testsupport;

// The oracle itself must see what ffmpeg sees, or every format test built on it is blind.
TEST(MediaProbe, PacketsOfAFixtureSplitByStream)
{
    const auto file = Fixture("avi/mpeg4_mp3.avi");
    const auto packets = Packets(file);
    ASSERT_FALSE(packets.empty());
    const auto video = PacketHashesOfType(file, 'v');
    const auto audio = PacketHashesOfType(file, 'a');
    EXPECT_EQ(video.size(), 60u); // 4 s at 15 frames a second
    EXPECT_FALSE(audio.empty());
    EXPECT_EQ(video.size() + audio.size(), packets.size());
    EXPECT_EQ(video[0].size(), 32u);
}

TEST(MediaProbe, ProbeReportsDamageAndCleanFiles)
{
    EXPECT_EQ(ProbeErrors(Fixture("wav/pcm16.wav")).exitCode, 0);
    EXPECT_TRUE(ProbeErrors(Fixture("wav/pcm16.wav")).err.empty());
    EXPECT_NE(ProbeErrors(Fixture("no/such/file.wav")).exitCode, 0);
    EXPECT_EQ(ProbeValue(Fixture("wav/pcm16.wav"), "stream=codec_name", "a:0"), "pcm_s16le");
}
