#pragma once

#include "io/FileIo.h"
#include "WmfCore.h"

#include <cstdint>
#include <string>
#include <vector>

// The ASF muxer: turns a plain description of streams and header metadata plus a flow of
// compressed samples into an ASF file with fixed-size data packets and a simple index per
// video stream. It knows nothing of the runtime's interfaces; the writer object feeds it.
//
// Memory stays flat in the file size: packets go to disk in blocks of 256 KiB as they fill,
// and only the index entries (six bytes per second of video) and a few counters per stream
// are kept.
//
// Layout choices: every packet has the same size, error-correction data and multiple
// payloads (each with object size and presentation time as replicated data); audio streams
// carry spread error correction with a span of 1, which tells players the bytes are in order;
// presentation times include the preroll, which is the largest buffer window unless given;
// sample durations are not stored (readers take them from the times), the file's play
// duration is the largest time + duration plus the preroll. Rates and frame durations not
// given are measured from the samples and written with the sizes at the end.
//
// An unfinished file (End never reached, or End failed) keeps sixteen zero bytes where the
// header object's identifier belongs and zero sizes and counts in its file properties and
// data object, so no reader takes it for a complete ASF file. The identifier is written last.
namespace clipwerk::wmf {

struct AsfStreamDesc {
    uint16_t number = 0;           // 1..127
    GUID streamType{};             // asf::kAudioMedia, asf::kVideoMedia, or any other stream type
    // The stream properties' type-specific data exactly as stored (asf::AsfTypeSpecificData):
    // audio gets spread error correction derived from the WAVEFORMATEX's block alignment.
    std::vector<uint8_t> typeSpecific;
    uint32_t bitrate = 0;          // bits per second; 0 = measure while writing
    uint32_t bufferWindow = 0;     // milliseconds
    uint64_t avgTimePerFrame = 0;  // 100-ns units; 0 for video: the samples' mean duration
};

// Value types as the file stores them (content descriptors and metadata records).
enum class AsfValueType : uint16_t { String = 0, Bytes = 1, Bool = 2, Dword = 3, Qword = 4, Word = 5, Guid = 6 };

struct AsfAttribute {
    uint16_t stream = 0; // 0 = file level
    std::wstring name;
    AsfValueType type = AsfValueType::String;
    // The value as the runtime hands it over: strings UTF-16LE with the terminator, BOOL as
    // four bytes, numbers little-endian.
    std::vector<uint8_t> value;
};

struct AsfCodecEntry {
    uint16_t type = 0xFFFF; // 1 video, 2 audio, 0xFFFF unknown (codec list values)
    std::wstring name;
    std::wstring description;
    std::vector<uint8_t> info;
};

struct AsfScript {
    std::wstring type;
    std::wstring command;
    uint64_t time = 0; // 100-ns units; stored in milliseconds as given
};

struct AsfMutualExclusion {
    GUID type{};                   // of the exclusion: bit rate, language, unknown
    std::vector<uint16_t> streams;
};

struct AsfMarker {
    std::wstring name;
    uint64_t time = 0; // 100-ns units without preroll
};

struct AsfFileDesc {
    std::vector<AsfStreamDesc> streams;
    std::vector<AsfAttribute> attributes;
    std::vector<AsfCodecEntry> codecs;
    std::vector<AsfScript> scripts;
    std::vector<AsfMarker> markers;
    std::vector<AsfMutualExclusion> exclusions;   // of two or more of the streams
    uint32_t packetSize = 3200;          // bytes, every data packet
    uint64_t indexInterval = 10'000'000; // 100-ns units between simple index entries
    int64_t prerollMs = -1;              // -1 = the largest buffer window of the streams
};

// Where the header holds the values End fills in: offsets from the file's start.
struct AsfHeaderPatches {
    int64_t fileSize = 0, packetCount = 0, playDuration = 0, sendDuration = 0, maxBitrate = 0;
    int64_t dataSize = 0, dataPackets = 0;
    std::vector<int64_t> extEndTime, extMaxObject, bitrate; // per stream, in description order
    std::vector<int64_t> extBitrate, extAltBitrate, extTimePerFrame;
};

class CAsfMuxer {
public:
    // The bytes of the file that Begin writes for a description before any sample: the
    // header and the data object's fixed part. 0 for a description Begin refuses.
    static uint64_t HeaderBytes(const AsfFileDesc& desc);
    // The preroll a description gives the file, in milliseconds.
    static uint32_t PrerollOf(const AsfFileDesc& desc);
    // How payloads fill the packets, the one rule WriteSample and a size plan go by: with
    // used bytes and payloads in the packet, whether the next payload of a sample with left
    // bytes still to go needs a new packet, and how many of them it then carries.
    static constexpr size_t kPacketHeaderBytes = 14;
    static constexpr size_t kPayloadHeaderBytes = 17;
    static constexpr int kMaxPayloads = 63;   // six bits in the payload flags
    static bool NeedsNewPacket(size_t used, int payloads, size_t left, uint32_t packetSize)
    {
        return packetSize - used < kPayloadHeaderBytes + (left > 0 ? 1 : 0) || payloads == kMaxPayloads;
    }
    static size_t PayloadBytes(size_t used, size_t left, uint32_t packetSize)
    {
        const size_t room = packetSize - used - kPayloadHeaderBytes;
        return left < room ? left : room;
    }
    // The entries of a simple index that covers a file of the play duration (with the preroll).
    static uint64_t IndexEntries(uint64_t playDuration, uint64_t interval);

    CAsfMuxer() = default;
    ~CAsfMuxer();
    CAsfMuxer(const CAsfMuxer&) = delete;
    CAsfMuxer& operator=(const CAsfMuxer&) = delete;

    // Creates the file and writes the header (with its sizes still open) and the start of
    // the data object. Returns 0, EINVAL for a description that cannot be stored (no stream,
    // a stream number outside 1..127 or used twice, a packet size that cannot carry a
    // payload, a field too long for its length field), or the errno of creating the file.
    int Begin(const std::wstring& path, const AsfFileDesc& desc);

    // Appends one compressed sample (a media object). time and duration in 100-ns units
    // without preroll. Returns 0, EINVAL for a stream number not in the description or a
    // call outside Begin..End, EOVERFLOW for a time beyond the file's 32-bit millisecond
    // times, or the errno of a failed write.
    int WriteSample(uint16_t stream, uint64_t time, uint64_t duration, bool keyFrame, const uint8_t* data,
                    size_t size);

    // Completes the file: last packet, simple indexes, sizes and durations, then the header
    // identifier. Returns 0 or the errno of the first failed write; afterwards the muxer is
    // closed either way.
    int End();

    // Closes without completing: the file is dropped and the output name keeps what it had.
    void Abort();

    bool IsOpen() const { return m_file.IsOpen(); }
    uint64_t PacketCount() const { return m_packetCount; }

private:
    struct IndexEntry {
        uint32_t packet = 0;
        uint16_t count = 0;
    };
    struct StreamState {
        AsfStreamDesc desc;
        bool isVideo = false;
        uint8_t objectNumber = 0;
        uint64_t bytes = 0;
        uint32_t maxObjectSize = 0;
        uint64_t samples = 0;
        uint64_t durations = 0;   // sum, 100-ns units
        // Simple index (video only): entries filled up to the last key frame seen.
        std::vector<IndexEntry> index;
        bool hasKey = false;
        IndexEntry lastKey;
        uint64_t lastKeyTime = 0; // presentation time with preroll, 100-ns
    };
    using Patches = AsfHeaderPatches;

    std::vector<uint8_t> BuildHeader(const AsfFileDesc& desc, Patches& patches) const;
    StreamState* FindStream(uint16_t number);
    void AddPayload(StreamState& s, uint32_t objectSize, uint32_t offset, uint32_t presMs, bool key,
                    const uint8_t* data, size_t size);
    bool FlushPacket();
    bool WriteBlock();
    void NoteKeyFrame(StreamState& s, uint64_t presTime, uint32_t firstPacket, uint32_t lastPacket);
    void FillIndex(StreamState& s, uint64_t upToTime);
    bool WriteIndexes();
    int Fail();

    clipwerk::io::CFileWriter m_file;
    std::vector<StreamState> m_streams;
    Patches m_patches;
    uint32_t m_packetSize = 0;
    uint64_t m_indexInterval = 0;
    uint32_t m_prerollMs = 0;
    GUID m_fileId{};

    // Whole packets waiting to be written, then the one being filled (m_packet).
    std::vector<uint8_t> m_block;
    size_t m_blockPackets = 0;
    size_t m_blockFilled = 0;
    uint8_t* m_packet = nullptr;
    size_t m_packetUsed = 0;
    int m_payloadCount = 0;
    uint32_t m_packetSendMs = 0;
    uint32_t m_lastSendMs = 0;
    uint64_t m_packetCount = 0;
    uint64_t m_endTime = 0; // largest time + duration seen, 100-ns, without preroll
    int m_error = 0;
};

// The size the muxer writes for a description and a flow of samples, to the byte, worked
// out without writing: the same header, the same packing of payloads into packets and the
// same simple indexes.
class CAsfSizePlan {
public:
    // 0, or EINVAL for a description Begin refuses.
    int Begin(const AsfFileDesc& desc);
    // A sample as WriteSample would take it.
    void AddSample(uint16_t stream, uint64_t time, uint64_t duration, bool keyFrame, size_t size);
    // The size of the file End completes with the samples added so far.
    int64_t Bytes() const;

private:
    uint64_t m_header = 0;
    uint32_t m_packetSize = 0;
    uint64_t m_indexInterval = 0;
    uint32_t m_prerollMs = 0;
    std::vector<uint16_t> m_video;          // the video streams
    std::vector<uint16_t> m_videoWithKey;   // those with a key frame so far: they get an index
    size_t m_used = 0;
    int m_payloads = 0;
    uint64_t m_packets = 0;
    uint64_t m_endTime = 0;
};

} // namespace clipwerk::wmf
