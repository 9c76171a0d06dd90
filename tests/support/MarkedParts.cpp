#include "MarkedParts.h"

#include "Md5.h"
#include "MediaProbe.h"

#include <string.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::map<int, std::vector<std::string>> HashesByStream(const fs::path& file)
{
    std::map<int, std::vector<std::string>> byStream;
    for (const Packet& p : Packets(file)) {
        byStream[p.stream].push_back(p.md5);
    }
    return byStream;
}

} // namespace

std::array<uint8_t, 4> PartMark(size_t part)
{
    return {0x50, static_cast<uint8_t>((part >> 7) & 0x7F), static_cast<uint8_t>(part & 0x7F), 0x51};
}

CMarkSpot FindMarkSpot(const fs::path& fixture, char type)
{
    CMarkSpot spot;
    spot.fixture = fixture;
    {
        std::ifstream in(fixture, std::ios::binary);
        spot.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string index = ProbeValue(fixture, "stream=index", std::string(1, type) + ":0");
    if (index.empty()) {
        return spot;
    }
    const int stream = std::stoi(index);
    const CommandResult data =
        Run({"ffmpeg", "-v", "error", "-i", fixture.string(), "-map", "0:" + index, "-c", "copy", "-f", "data", "-"});
    std::vector<Packet> packets;
    for (const Packet& p : Packets(fixture)) {
        if (p.stream == stream) {
            packets.push_back(p);
        }
    }
    size_t largest = 0;
    size_t start = 0;
    size_t largestStart = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].size > packets[largest].size) {
            largest = k;
            largestStart = start;
        }
        start += static_cast<size_t>(packets[k].size);
    }
    if (packets.empty() || start != data.out.size() || packets[largest].size < 64) {
        return spot;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.out.data()) + largestStart;
    const size_t size = static_cast<size_t>(packets[largest].size);
    const std::vector<uint8_t>& file = spot.bytes;
    for (size_t at = size / 2; at + 16 <= size; at += 16) {
        const void* hit = memmem(file.data(), file.size(), bytes + at, 16);
        if (hit == nullptr) {
            continue;
        }
        const size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(hit) - file.data());
        if (memmem(file.data() + offset + 1, file.size() - offset - 1, bytes + at, 16) != nullptr) {
            continue;
        }
        spot.stream = stream;
        spot.packet = largest;
        spot.offsetInPacket = at + 6;
        spot.fileOffset = offset + 6;
        spot.payload.assign(bytes, bytes + size);
        break;
    }
    return spot;
}

std::vector<fs::path> WriteMarkedParts(const CMarkSpot& spot, const fs::path& dir, size_t count)
{
    std::vector<fs::path> parts;
    std::vector<uint8_t> bytes = spot.bytes;
    for (size_t i = 0; i < count; ++i) {
        const std::array<uint8_t, 4> mark = PartMark(i);
        std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(spot.fileOffset));
        char name[32];
        std::snprintf(name, sizeof name, "part%04zu", i);
        const fs::path path = dir / (name + spot.fixture.extension().string());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        parts.push_back(path);
    }
    return parts;
}

std::string JoinedPartsDifference(const CMarkSpot& spot, size_t count, const fs::path& joined, int trimmedStream)
{
    const auto in = HashesByStream(spot.fixture);
    const auto out = HashesByStream(joined);
    if (in.empty() || out.size() != in.size()) {
        return "the join has " + std::to_string(out.size()) + " streams, a part " + std::to_string(in.size());
    }
    for (const auto& [stream, hashes] : in) {
        // Each part's packets, the marked one with that part's number in it.
        std::vector<std::string> expected;
        std::vector<uint8_t> marked = spot.payload;
        for (size_t part = 0; part < count; ++part) {
            expected.insert(expected.end(), hashes.begin(), hashes.end());
            if (stream == spot.stream) {
                const std::array<uint8_t, 4> mark = PartMark(part);
                std::copy(mark.begin(), mark.end(), marked.begin() + static_cast<std::ptrdiff_t>(spot.offsetInPacket));
                expected[part * hashes.size() + spot.packet] = Md5Hex(marked);
            }
        }
        const std::vector<std::string>& got = out.at(stream);
        if (stream == trimmedStream && !hashes.empty()) {
            // Each part holds all its packets or all but its last, in order.
            std::vector<std::string> kept;
            size_t k = 0;
            for (size_t part = 0; part < count; ++part) {
                const auto from = expected.begin() + static_cast<std::ptrdiff_t>(part * hashes.size());
                const bool whole = k + hashes.size() <= got.size() && got[k + hashes.size() - 1] == hashes.back();
                const size_t n = whole ? hashes.size() : hashes.size() - 1;
                kept.insert(kept.end(), from, from + static_cast<std::ptrdiff_t>(n));
                k += n;
            }
            if (got != kept) {
                return "stream " + std::to_string(stream) + ": the parts' packets are not all there, in order";
            }
            continue;
        }
        if (got.size() != expected.size()) {
            return "stream " + std::to_string(stream) + ": " + std::to_string(got.size()) + " packets, not " +
                   std::to_string(expected.size());
        }
        for (size_t k = 0; k < got.size(); ++k) {
            if (got[k] != expected[k]) {
                return "stream " + std::to_string(stream) + ": packet " + std::to_string(k % hashes.size()) +
                       " of part " + std::to_string(k / hashes.size()) + " differs";
            }
        }
    }
    return "";
}

} // namespace testsupport
