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

// The same made more freely: the samples of a committed fixture, repeated, with the stream
// of one kind ('a' or 'v') sent aheadMs ahead of the other, every buffer window windowMs,
// and the streams of a kind stamped shiftMs later than they are.
struct CLayout {
    std::string fixture = "wmv/wmv2_wmav2.wmv";
    int repeats = 1;
    char aheadKind = 'a';
    long long aheadMs = 0;
    unsigned windowMs = 1000;
    char shiftKind = 'v';
    long long shiftMs = 0;
    std::vector<std::pair<long long, std::wstring>> scripts;   // (ms, TEXT command)
};
bool MakeLayoutFile(const std::filesystem::path& out, const CLayout& layout);
// A copy with one 64-bit field of the file properties object set (offset from the object's
// start, e.g. 64 for the play duration).
bool SetFilePropertiesField(const std::filesystem::path& file, size_t offset, uint64_t value);
// The script commands of a file as our reader gives them: (ms, command), in header order.
std::vector<std::pair<long long, std::wstring>> ScriptsOf(const std::filesystem::path& file);

// The file's bytes with what differs from run to run blanked: the file ID (wherever it is
// repeated) and the creation date of the file properties.
std::string BytesWithoutIdAndDate(const std::filesystem::path& file);

// One sample as ffprobe's demuxer meets it, in file order.
struct CFilePacket {
    char kind = '?';     // 'v' or 'a'
    long long pts = 0;   // milliseconds, without preroll
    bool key = false;
    std::string md5;
};
std::vector<CFilePacket> FilePackets(const std::filesystem::path& file);
// The hashes of one kind, in file order.
std::vector<std::string> HashesOf(const std::vector<CFilePacket>& packets, char kind);

// GStreamer's fixtures carry the muxer's own account of the buffers it muxed, in order
// ("kind bytes md5" lines in FILE.buffers): the hashes of one kind ('v' or 'a'), or nothing
// when the file has no account.
std::vector<std::string> MuxerAccount(const std::filesystem::path& file, char kind);

// What a cut of [fromMs, toMs) keeps of a file's packets (toMs < 0: to the end), worked out
// from ffprobe's reading alone: it starts at the latest video key frame at or before fromMs
// (without video: the latest sound packet at or before it), has no video before its first
// key frame, and keeps every packet of every stream that starts before toMs (toMs == fromMs:
// the instant of fromMs).
struct CExpectedCut {
    long long startMs = 0;
    std::vector<std::string> video;
    std::vector<std::string> audio;
};
CExpectedCut ExpectedCut(const std::vector<CFilePacket>& packets, long long fromMs, long long toMs);

} // namespace wmvtest
