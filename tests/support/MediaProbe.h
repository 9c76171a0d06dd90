#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The outside oracle: ffprobe and ffmpeg judge what our code wrote.
namespace testsupport {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv (no shell), capturing standard output and standard error.
CommandResult Run(const std::vector<std::string>& argv);

// One line of `ffmpeg -f framemd5`: a packet as stored.
struct Packet {
    int stream = 0;
    long long dts = 0;
    long long pts = 0;
    long long duration = 0;
    long long size = 0;
    std::string md5;
};

// Packets of every stream, in file order, as `ffmpeg -map 0 -c copy -f framemd5` sees them.
std::vector<Packet> Packets(const std::filesystem::path& file);
// Only the hashes of one stream's packets (stream index as ffmpeg numbers them).
std::vector<std::string> PacketHashes(const std::filesystem::path& file, int stream);
// Same, selecting by media type: 'v' or 'a' (first stream of that type).
std::vector<std::string> PacketHashesOfType(const std::filesystem::path& file, char type);

// The decoded frames of the file's first stream of a type ('v' or 'a'), one hash each, as
// `ffmpeg -f framemd5` gives them: what a player shows or plays, however it is stored.
// pixelFormat, when given, is the picture format decoded to (e.g. "rgb24", so that a
// palette is part of every picture).
std::vector<std::string> DecodedHashes(const std::filesystem::path& file, char type, const std::string& pixelFormat = "");

// What `ffprobe -v error` prints about the file (empty = clean), and its exit code.
CommandResult ProbeErrors(const std::filesystem::path& file);
// What a full decode (`ffmpeg -v error -i F -f null -`) prints (empty = clean).
CommandResult DecodeErrors(const std::filesystem::path& file);
// "" when ffprobe reads the file clean and a full decode is clean; else what the first of
// them to complain printed, behind "ffprobe: " or "decode: ".
std::string PlayProblems(const std::filesystem::path& file);
// A value of `ffprobe -show_entries` for one stream or the format, e.g.
// ProbeValue(f, "stream=codec_name", "v:0") or ProbeValue(f, "format=duration").
std::string ProbeValue(const std::filesystem::path& file, const std::string& entry,
                       const std::string& streamSelector = "");

// Path of a committed fixture, e.g. Fixture("avi/mpeg4_mp3.avi").
std::filesystem::path Fixture(const std::string& relative);
// A fresh, empty folder for one test's outputs under the build tree.
std::filesystem::path TempDir(const std::string& name);
// The numbered outputs dir/BASE-001EXT, BASE-002EXT, … that exist, in order (ext with its dot).
std::vector<std::filesystem::path> NumberedOutputs(const std::filesystem::path& dir, const std::string& base,
                                                   const std::string& ext);
// The hidden files a run is writing (or left) beside output: ".NAME.clipwerk-XXXXXX".
std::vector<std::filesystem::path> TempFilesBeside(const std::filesystem::path& output);

} // namespace testsupport
