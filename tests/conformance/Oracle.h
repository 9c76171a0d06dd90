#pragma once

#include "MediaProbe.h"

#include <filesystem>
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
    std::string md5;
};

// Every audio and video packet of the file in the order the demuxer meets them.
std::vector<FilePacket> FilePackets(const fs::path& file);
// The hashes of the packets of one kind, in order.
std::vector<std::string> Hashes(const std::vector<FilePacket>& packets, char kind);
std::vector<std::string> HashesOf(const fs::path& file, char kind);
// The stored bytes of the first stream of one kind, concatenated (no container).
std::string StreamBytes(const fs::path& file, char kind);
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

} // namespace conformance
