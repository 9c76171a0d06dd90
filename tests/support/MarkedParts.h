#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Inputs for joins of many parts that the output tells apart: copies of one fixture, each
// with its own part number written into the payload of one packet. A join that reopens the
// wrong input, drops, repeats or reorders a part shows in the packet hashes of its output.
namespace testsupport {

struct CMarkSpot {
    std::filesystem::path fixture;
    std::vector<uint8_t> bytes;    // the fixture's file
    int stream = -1;               // ffmpeg's index of the marked stream; -1: no spot found
    size_t packet = 0;             // index among that stream's packets
    size_t offsetInPacket = 0;
    size_t fileOffset = 0;
    std::vector<uint8_t> payload;  // the packet as the fixture holds it
};

// Four bytes that tell part i apart from every other part: all below 0x80, so they can form
// neither an MP3 frame sync nor an MPEG start code inside the payload they are written to.
std::array<uint8_t, 4> PartMark(size_t part);

// A place inside the largest packet of the first stream of a type ('v' or 'a'), found in the
// file by sixteen bytes of that packet that occur nowhere else in it (in ASF a packet may be
// split over data packets, so some windows are not found whole).
CMarkSpot FindMarkSpot(const std::filesystem::path& fixture, char type);

// count marked copies in dir: part0000.EXT, part0001.EXT, ...
std::vector<std::filesystem::path> WriteMarkedParts(const CMarkSpot& spot, const std::filesystem::path& dir,
                                                    size_t count);

// Compares the packets of a join of count marked parts with what it must hold, stream by
// stream: empty when every packet of every part is there, else the first difference. In
// trimmedStream (ffmpeg's index; -1: none) each part may lose its last packet, as the sound
// frame that runs past a part's last picture does in an AVI join.
std::string JoinedPartsDifference(const CMarkSpot& spot, size_t count, const std::filesystem::path& joined,
                                  int trimmedStream = -1);

} // namespace testsupport
