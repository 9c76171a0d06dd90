#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A small ASF reader for the writer's tests only: it takes the source samples out of the
// fixtures and lets the tests look at every object and packet of what the muxer wrote.
// It handles what the fixtures and our muxer use (single and multiple payloads, every
// length type, compressed payloads, media objects split over packets); it refuses
// scrambled audio.
namespace asftest {

using Guid = std::array<uint8_t, 16>;
Guid ParseGuid(const char (&text)[37]);

struct Object {
    Guid id{};
    uint64_t offset = 0; // of the object in the file
    std::vector<uint8_t> body; // after the 24-byte object header
};

struct Stream {
    uint16_t number = 0;
    Guid type{};
    Guid errorCorrection{};
    std::vector<uint8_t> typeSpecific;
    std::vector<uint8_t> errorCorrectionData;
};

struct Sample {
    uint16_t stream = 0;
    uint32_t presentationMs = 0; // preroll included, as stored
    bool key = false;
    uint64_t firstPacket = 0;
    std::vector<uint8_t> data;
};

struct Packet {
    uint32_t sendMs = 0;
    int payloads = 0;
};

struct File {
    std::string error; // empty when the file was read completely
    bool headerIdPresent = false;
    uint64_t headerSize = 0;
    uint32_t headerObjectCount = 0;
    std::vector<Object> headerObjects;
    std::vector<Object> extensionObjects; // inside the header extension
    std::vector<Object> trailingObjects;  // after the data object (indexes)

    uint64_t fileSizeField = 0, packetCountField = 0, playDuration = 0, sendDuration = 0, prerollMs = 0;
    uint32_t flags = 0, minPacketSize = 0, maxPacketSize = 0, maxBitrate = 0;
    uint64_t dataObjectSize = 0, dataPacketsField = 0;
    std::vector<Stream> streams;
    std::vector<Packet> packets;
    std::vector<Sample> samples;

    const Object* FindHeader(const char (&guid)[37]) const;
    const Object* FindExtension(const char (&guid)[37]) const;
    std::vector<const Object*> FindTrailing(const char (&guid)[37]) const;
};

File Read(const std::filesystem::path& path);

// Little helpers for the tests' own checks of object bodies.
uint16_t U16(const std::vector<uint8_t>& b, size_t at);
uint32_t U32(const std::vector<uint8_t>& b, size_t at);
uint64_t U64(const std::vector<uint8_t>& b, size_t at);
// UTF-16LE bytes (terminator optional) → text; only the Basic Latin test strings are needed.
std::string Narrow(const uint8_t* p, size_t bytes);

} // namespace asftest
