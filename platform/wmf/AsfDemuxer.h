#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "io/FileIo.h"
#include "WmfHeaderInfo.h"
#include "WmfProfile.h"

// The ASF demuxer: parses the header object into a profile and header information, then
// turns the data packets into complete compressed samples (media objects) in file order.
// Every length, count and offset of the file is checked against what is there; a broken
// header fails the opening, broken or truncated packets end the data cleanly.
namespace clipwerk::wmf::asf {

// Random-access bytes: a file or a memory block.
class CAsfSource {
public:
    virtual ~CAsfSource() = default;
    virtual int64_t Size() const = 0;
    // Exactly size bytes at pos, or false.
    virtual bool ReadAt(int64_t pos, void* buffer, size_t size) const = 0;
    // The errno value of the last failed read; 0 when it came up short without an error.
    virtual int LastError() const { return 0; }
};

class CAsfFileSource final : public CAsfSource {
public:
    // 0 or an errno value.
    int Open(const std::wstring& path) { return m_file.Open(path); }
    int64_t Size() const override { return m_file.Size(); }
    bool ReadAt(int64_t pos, void* buffer, size_t size) const override { return m_file.ReadAt(pos, buffer, size); }
    int LastError() const override { return m_file.LastError(); }

private:
    io::CFileReader m_file;
};

class CAsfMemorySource final : public CAsfSource {
public:
    CAsfMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int64_t Size() const override { return static_cast<int64_t>(m_size); }
    bool ReadAt(int64_t pos, void* buffer, size_t size) const override;

private:
    const uint8_t* m_data;
    size_t m_size;
};

struct CAsfFileProperties {
    GUID fileId = GUID_NULL;
    uint64_t fileSize = 0;
    uint64_t dataPacketsCount = 0;
    uint64_t playDuration = 0;   // 100-ns units, preroll included
    uint64_t sendDuration = 0;   // 100-ns units
    uint64_t preroll = 0;        // milliseconds
    uint32_t flags = 0;          // kFileFlagBroadcast, kFileFlagSeekable
    uint32_t minPacketSize = 0;
    uint32_t maxPacketSize = 0;
    uint32_t maxBitrate = 0;     // bits per second
};

struct CAsfIndexEntry {
    uint32_t packet = 0;
    uint16_t packetCount = 0;
};

// Simple index of one stream: entry i covers presentation time (preroll included) i × interval.
struct CAsfSimpleIndex {
    uint64_t interval = 0;       // 100-ns units
    std::vector<CAsfIndexEntry> entries;
};

struct CAsfHeader {
    CAsfFileProperties file;
    CWMProfileData profile;      // streams in header order
    CWMHeaderData info;          // attributes (derived ones first), codec list, scripts
    std::vector<std::wstring> languages;
    bool isProtected = false;    // content encryption objects or encrypted streams
    int64_t packetsStart = 0;    // first data packet
    int64_t packetsEnd = 0;      // end of the data object, cut to the file's end
    CAsfSimpleIndex simpleIndex; // of the first indexed stream; empty when absent
    // Streams whose times lie an hour or more after the other streams' and the file's start
    // (an encoder's own clock): their samples come moved back by the amount, to start with
    // the others. (stream number, 100-ns units)
    std::vector<std::pair<WORD, uint64_t>> movedStreams;

    uint64_t DurationHns() const;   // play duration − preroll, never below 0 nor beyond kMaxTimeHns
    uint64_t PrerollHns() const;    // the preroll in 100-ns units
    uint32_t LargestBufferWindow() const;   // milliseconds, of all streams
    // A sample's time as the reader delivers it: presentation time less the preroll, 100-ns
    // units (a time inside the preroll is 0).
    uint64_t SampleTimeHns(uint32_t presentationMs) const;
};

// Times in the packets are 32-bit milliseconds: no time, duration or preroll of a file can
// go beyond this (100-ns units), so larger header values are damage and are cut to it.
constexpr uint64_t kMaxTimeHns = 0xFFFFFFFFull * 10000;

struct CAsfSample {
    WORD stream = 0;
    uint32_t presentationTime = 0;   // milliseconds, preroll included, as stored
    // 100-ns units: audio from its byte rate; video up to the stream's next sample, the last
    // one (and one whose next sample is far off) the frame duration of the header, else the
    // step before it; 0 when unknown.
    uint64_t duration = 0;
    bool keyFrame = false;
    bool discontinuity = false;      // data of this stream was lost before this sample
    std::vector<uint8_t> data;
};

class CAsfDemuxer {
public:
    CAsfDemuxer();
    ~CAsfDemuxer();
    CAsfDemuxer(const CAsfDemuxer&) = delete;
    CAsfDemuxer& operator=(const CAsfDemuxer&) = delete;

    // Parses the header (and the simple index). NS_E_INVALID_DATA for anything that is not
    // a usable ASF file. A protected file opens; its header says isProtected. A play
    // duration of 0 is replaced by the end of the last sample (a read of the whole data).
    // The first samples of every stream are read to find streams stamped far from the
    // others (movedStreams).
    HRESULT Open(std::unique_ptr<CAsfSource> source);
    const CAsfHeader& Header() const { return m_header; }

    // Next complete sample in file order: S_OK, S_FALSE at the end of the data, or a failure
    // when the data could not be read although the file said it is there (it shrank, or an
    // I/O error). A packet or payload that cannot be parsed is skipped, and every stream's
    // next sample says data was lost.
    HRESULT NextSample(CAsfSample& sample);
    // Gives back the bytes of a sample that is done with, so that later samples reuse their
    // memory instead of allocating (and the allocator returning) new blocks for each one.
    void RecycleBuffer(std::vector<uint8_t>&& bytes);
    // Starts reading again at the first packet.
    void Rewind();
    // Starts reading at the packet the simple index gives for the time (100-ns units,
    // presentation time without preroll); without an index, from the first packet.
    void SeekToTime(uint64_t time);
    // Starts reading early enough that every sample with a time (100-ns units, without
    // preroll) at or after the given one comes exactly as a read from the first packet gives
    // it; earlier samples may come too. Objects cut by the starting point are left out
    // without a loss mark. The start is found through the simple index when there is one,
    // else by the packets' send times.
    void StartNear(uint64_t time);

private:
    struct CStreamState;
    struct CQueued {
        CAsfSample sample;
        bool durationOpen = false;   // video: waits for the stream's next sample
    };
    bool ReadHeaderObject();
    bool FindDataObject(bool& sizeValid);
    void ReadTopLevelIndex();
    void SetUpStreams();
    bool ReadNextPacket();
    void MeasurePlayDuration();
    void MoveFarStreams();
    void MarkLossEverywhere();
    void CloseDuration(size_t index);
    bool SendTimeOf(uint64_t packet, uint32_t& sendTime);
    void SkipCutObjects();
    // lead given: no sample is made; *lead grows to the largest presentation time (without
    // preroll) minus send time, in milliseconds, of the objects that begin in the packet.
    bool ParsePacket(const uint8_t* p, size_t size, int64_t* lead = nullptr);
    struct CPayload {
        WORD stream = 0;
        bool key = false;
        uint32_t objectNumber = 0;
        uint32_t offset = 0;        // into the object; a compressed payload's presentation time
        uint32_t repLength = 0;
        const uint8_t* rep = nullptr;
        uint32_t size = 0;
        const uint8_t* data = nullptr;
    };
    void NoteLead(const CPayload& payload, uint32_t sendTime, int64_t& lead) const;
    bool TakePayload(const CPayload& payload, uint32_t sendTime);
    bool SentWithinWindow(uint64_t first, uint64_t count, uint64_t windowMs);
    void AddPayload(WORD stream, bool key, uint32_t objectNumber, uint32_t offset, uint32_t objectSize,
                    uint32_t presentationTime, const uint8_t* data, size_t size);
    // owner: the stream's reassembly buffer holding data, which the sample may take over.
    void Emit(WORD stream, bool key, uint32_t presentationTime, const uint8_t* data, size_t size,
              std::vector<uint8_t>* owner = nullptr);
    const uint8_t* Window(int64_t pos, size_t size);
    CStreamState* StateOf(WORD stream);
    std::vector<uint8_t> TakeSpareBuffer();

    std::unique_ptr<CAsfSource> m_source;
    CAsfHeader m_header;
    int64_t m_nextPacket = 0;
    bool m_ended = false;
    HRESULT m_readError = S_OK;
    std::deque<CQueued> m_ready;
    std::vector<std::unique_ptr<CStreamState>> m_states;   // index = stream number
    std::vector<std::vector<uint8_t>> m_spareBuffers;      // given back by RecycleBuffer
    // Read-ahead window over the data object.
    std::vector<uint8_t> m_window;
    int64_t m_windowPos = 0;
    size_t m_windowSize = 0;
};

} // namespace clipwerk::wmf::asf
