#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Windows Media files for the tests that the committed fixtures do not show, made with our
// own reader and writer from an ffmpeg-made fixture, and ways to compare outputs.
namespace wmvtest {

// The samples of wmv/wmv2_wmav2.wmv (video 15 fps, sound), repeated `repeats` times one after
// the other, stored so that each sound sample is sent half a second ahead of the video of
// its time: the file holds sound for t + 0.5 s beside the video for t. Every stream's
// buffer window (and so the preroll) is one second. Returns false when it cannot be made.
bool MakeSoundAheadFile(const std::filesystem::path& out, int repeats);

// The file's bytes with what differs from run to run blanked: the file ID (wherever it is
// repeated) and the creation date of the file properties.
std::string BytesWithoutIdAndDate(const std::filesystem::path& file);

// One sample as ffprobe's demuxer meets it, in file order.
struct CFilePacket {
    char kind = '?';     // 'v' or 'a'
    long long pts = 0;   // milliseconds, without preroll
    std::string md5;
};
std::vector<CFilePacket> FilePackets(const std::filesystem::path& file);
// The hashes of one kind, in file order.
std::vector<std::string> HashesOf(const std::vector<CFilePacket>& packets, char kind);

} // namespace wmvtest
