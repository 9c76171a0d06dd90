#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace clipwerk::avifile {

// Where the stored samples of one stream lie in the file. One entry per stored chunk,
// 16 bytes each; streams with fixed-size samples also keep the running byte count.
class CSampleIndex {
public:
    struct Entry {
        int64_t offset;  // file position of the payload (after the 8-byte chunk header)
        uint32_t size;   // payload bytes
        uint32_t key;    // 1 for a key frame
    };
    static_assert(sizeof(Entry) == 16);

    // A piece of the stream: part of one chunk.
    struct Piece {
        int64_t offset;
        int64_t bytes;
    };

    void Reserve(size_t entries) { m_entries.reserve(entries); }
    void Add(int64_t offset, uint32_t size, bool key) { m_entries.push_back({offset, size, key ? 1u : 0u}); }
    void Clear();
    void MarkAllKey()
    {
        for (Entry& e : m_entries) {
            e.key = 1;
        }
    }
    size_t EntryCount() const { return m_entries.size(); }
    const Entry& At(size_t i) const { return m_entries[i]; }
    uint32_t LargestChunk() const;
    // Whether the entries lie in the file in their order (as every writer stores them).
    bool InFileOrder() const;
    // For an index in file order: the entries whose payload lies before offset.
    size_t EntriesBefore(int64_t offset) const;
    // Removes the entries whose payload lies at one of the offsets (sorted); before Finish.
    void DropEntriesAt(const std::vector<int64_t>& offsets);
    // Memory the index holds, in bytes (what its vectors reserved).
    size_t HeldBytes() const
    {
        return m_entries.capacity() * sizeof(Entry) + m_byteStart.capacity() * sizeof(int64_t) +
               m_keys.capacity() * sizeof(uint32_t);
    }

    // Fixes the unit: sampleSize 0 = one chunk per sample; otherwise samples of that many
    // bytes run through the chunks. allKey: every sample is a key frame (audio).
    void Finish(uint32_t sampleSize, bool allKey);
    uint32_t SampleSize() const { return m_sampleSize; }
    int64_t Length() const { return m_length; }
    // Payload bytes of all entries.
    int64_t TotalBytes() const
    {
        int64_t total = 0;
        for (const Entry& e : m_entries) {
            total += e.size;
        }
        return total;
    }

    bool IsKey(int64_t sample) const;
    // Key frame at or before / at or after sample; -1 when none.
    int64_t PrevKey(int64_t sample) const;
    int64_t NextKey(int64_t sample) const;
    // Non-empty sample at or before / at or after.
    int64_t PrevNonEmpty(int64_t sample) const;
    int64_t NextNonEmpty(int64_t sample) const;

    // The convenient number of samples at sample: one chunk, or for fixed-size samples the
    // rest of the chunk holding sample (at least one sample). 0 outside the stream.
    int64_t ConvenientSamples(int64_t sample) const;
    // Bytes that count samples starting at sample take; count is clipped to the stream. Only
    // the stream's last sample may be shorter than the sample size.
    int64_t BytesOf(int64_t sample, int64_t& count) const;
    // The file pieces that hold bytes of count samples from sample, in order.
    void PiecesOf(int64_t sample, int64_t count, std::vector<Piece>& out) const;

private:
    size_t EntryOfByte(int64_t streamByte) const;

    std::vector<Entry> m_entries;
    std::vector<int64_t> m_byteStart; // fixed-size samples: stream byte of each entry
    std::vector<uint32_t> m_keys;     // chunk samples: entry numbers of key frames
    uint32_t m_sampleSize = 0;
    bool m_allKey = false;
    int64_t m_totalBytes = 0;
    int64_t m_length = 0;
};

} // namespace clipwerk::avifile
