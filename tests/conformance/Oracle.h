#pragma once

#include "tests/support/MediaProbe.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// What the outside tools say about a file, in the shapes the conformance cases compare.
namespace conformance {

namespace fs = std::filesystem;

// One packet as the demuxer reads it, in file order.
struct FilePacket {
    char kind = '?';      // 'v' or 'a'
    int stream = 0;
    long long pts = 0;    // in the stream's time base
    bool key = false;
    long long size = 0;
    std::string md5;
};

// Every audio and video packet of the file in the order the demuxer meets them.
std::vector<FilePacket> FilePackets(const fs::path& file);
// The hashes of the packets of one kind, in order.
std::vector<std::string> Hashes(const std::vector<FilePacket>& packets, char kind);
std::vector<std::string> HashesOf(const fs::path& file, char kind);
// The stored bytes of the nth stream of one kind, concatenated (no container).
std::string StreamBytes(const fs::path& file, char kind, int nth = 0);
// The number of streams of one kind.
int StreamCount(const fs::path& file, char kind);

// Runs clipwerk-cli with the arguments.
testsupport::CommandResult RunCli(const std::vector<std::string>& args);

// Appends a.. to b: the expected hashes of a connection.
std::vector<std::string> Concat(const std::vector<std::vector<std::string>>& lists);

// Empty when the file reads, decodes and has increasing timestamps in every stream;
// otherwise what went wrong.
std::string CleanOutputProblems(const fs::path& file);

// A damaged copy of a fixture for the error cases.
fs::path TruncatedCopy(const fs::path& source, const fs::path& dir, long long size);
fs::path PatchedCopy(const fs::path& source, const fs::path& dir, long long offset, const std::string& bytes);

// The bytes of a file.
std::string ReadAll(const fs::path& file);
// The first offset of text in the file, or -1.
long long FindInFile(const fs::path& file, const std::string& text);
// A stream's time base as ffprobe reports it ("32/1225"), as a number.
double TimeBase(const fs::path& file, char kind);

// Checks a join of the parts: every picture of every part in order; for each part its
// sound starts within one sound frame, and no more than 40 ms, of where its picture starts
// plus the lead its sound had in the part; its sound packets follow in order, and those
// left out of all but the last part start, in the output, no earlier than half a frame
// before the part's picture ends. Returns the largest offset seen, in seconds.
double ExpectPartsInSync(const fs::path& out, const std::vector<fs::path>& parts);

// Little-endian values written into b at at.
void Put32(std::string& b, size_t at, uint32_t v);
void Put64(std::string& b, size_t at, uint64_t v);
// A 16-bit mono 22,050 Hz WAV file of dataBytes bytes of silence, written as its headers
// and a hole (a sparse file: nothing of the data takes disk space). rf64: an RF64 file with
// its sizes in a ds64 chunk; otherwise a RIFF file whose data size says 0xFFFFFFFF, as a
// writer that could not seek back leaves it.
fs::path SparseWav(const fs::path& path, uint64_t dataBytes, bool rf64);

// The hashes of the pictures of the first video stream as ffmpeg decodes them to RGB: the
// palette in force is part of every picture.
std::vector<std::string> Pictures(const fs::path& file);

// A run that must succeed: its output is checked for cleanliness and by check.
struct Paths {
    fs::path dir;
    fs::path out;
};
struct RunCase {
    std::string name;
    std::vector<std::string> args;   // "OUT" is replaced by the output path
    std::string outName;
    std::function<void(const Paths&)> check;
};
inline void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
void ExpectRunSucceeds(const RunCase& c, const std::string& area);

// A run that must fail with a code and leave no file named out.* in its folder; its message
// shows the file named (when given) that the error is about.
struct ErrorCase {
    std::string name;
    std::function<std::vector<std::string>(const fs::path& dir)> args;
    int code;
    std::string named = {};
};
inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
void ExpectRunFails(const ErrorCase& c, const std::string& area);

} // namespace conformance
