#include "SampleIndex.h"

#include <algorithm>

namespace clipwerk::avifile {

void CSampleIndex::Clear()
{
    m_entries.clear();
    m_byteStart.clear();
    m_keys.clear();
    m_sampleSize = 0;
    m_allKey = false;
    m_totalBytes = 0;
    m_length = 0;
}

uint32_t CSampleIndex::LargestChunk() const
{
    uint32_t largest = 0;
    for (const Entry& e : m_entries) {
        largest = std::max(largest, e.size);
    }
    return largest;
}

bool CSampleIndex::InFileOrder() const
{
    return std::is_sorted(m_entries.begin(), m_entries.end(),
                          [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
}

size_t CSampleIndex::EntriesBefore(int64_t offset) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), offset,
                                     [](const Entry& e, int64_t v) { return e.offset < v; });
    return static_cast<size_t>(it - m_entries.begin());
}

void CSampleIndex::DropEntriesAt(const std::vector<int64_t>& offsets)
{
    if (offsets.empty()) {
        return;
    }
    std::erase_if(m_entries, [&](const Entry& e) { return std::binary_search(offsets.begin(), offsets.end(), e.offset); });
}

void CSampleIndex::Finish(uint32_t sampleSize, bool allKey)
{
    m_sampleSize = sampleSize;
    m_allKey = allKey || sampleSize != 0;
    m_byteStart.clear();
    m_keys.clear();
    m_totalBytes = 0;
    if (sampleSize != 0) {
        m_byteStart.reserve(m_entries.size());
        for (const Entry& e : m_entries) {
            m_byteStart.push_back(m_totalBytes);
            m_totalBytes += e.size;
        }
        // A short last sample (a compressed file whose data is not a whole number of
        // blocks) still counts: its bytes are part of the stream.
        m_length = (m_totalBytes + sampleSize - 1) / sampleSize;
        return;
    }
    m_length = static_cast<int64_t>(m_entries.size());
    if (!m_allKey) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].key != 0) {
                m_keys.push_back(static_cast<uint32_t>(i));
            }
        }
    }
}

bool CSampleIndex::IsKey(int64_t sample) const
{
    if (sample < 0 || sample >= m_length) {
        return false;
    }
    return m_allKey || m_entries[static_cast<size_t>(sample)].key != 0;
}

int64_t CSampleIndex::PrevKey(int64_t sample) const
{
    if (m_length == 0 || sample < 0) {
        return -1;
    }
    sample = std::min(sample, m_length - 1);
    if (m_allKey) {
        return sample;
    }
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), static_cast<uint64_t>(sample),
                               [](uint64_t v, uint32_t k) { return v < k; });
    return it == m_keys.begin() ? -1 : static_cast<int64_t>(*(it - 1));
}

int64_t CSampleIndex::NextKey(int64_t sample) const
{
    if (m_length == 0 || sample >= m_length) {
        return -1;
    }
    sample = std::max<int64_t>(sample, 0);
    if (m_allKey) {
        return sample;
    }
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), static_cast<uint64_t>(sample),
                               [](uint32_t k, uint64_t v) { return k < v; });
    return it == m_keys.end() ? -1 : static_cast<int64_t>(*it);
}

int64_t CSampleIndex::PrevNonEmpty(int64_t sample) const
{
    if (m_length == 0 || sample < 0) {
        return -1;
    }
    sample = std::min(sample, m_length - 1);
    if (m_sampleSize != 0) {
        return sample;
    }
    for (int64_t i = sample; i >= 0; --i) {
        if (m_entries[static_cast<size_t>(i)].size != 0) {
            return i;
        }
    }
    return -1;
}

int64_t CSampleIndex::NextNonEmpty(int64_t sample) const
{
    if (m_length == 0 || sample >= m_length) {
        return -1;
    }
    sample = std::max<int64_t>(sample, 0);
    if (m_sampleSize != 0) {
        return sample;
    }
    for (int64_t i = sample; i < m_length; ++i) {
        if (m_entries[static_cast<size_t>(i)].size != 0) {
            return i;
        }
    }
    return -1;
}

size_t CSampleIndex::EntryOfByte(int64_t streamByte) const
{
    // The last entry starting at or before the byte; zero-size entries before it share its
    // start and are passed over.
    auto it = std::upper_bound(m_byteStart.begin(), m_byteStart.end(), streamByte);
    return static_cast<size_t>(it - m_byteStart.begin()) - 1;
}

int64_t CSampleIndex::ConvenientSamples(int64_t sample) const
{
    if (sample < 0 || sample >= m_length) {
        return 0;
    }
    if (m_sampleSize == 0) {
        return 1;
    }
    const int64_t byte = sample * m_sampleSize;
    const size_t e = EntryOfByte(byte);
    const int64_t chunkEnd = m_byteStart[e] + m_entries[e].size;
    const int64_t whole = (chunkEnd - byte) / m_sampleSize;
    return std::min(std::max<int64_t>(whole, 1), m_length - sample);
}

int64_t CSampleIndex::BytesOf(int64_t sample, int64_t& count) const
{
    if (sample < 0 || sample >= m_length || count <= 0) {
        count = 0;
        return 0;
    }
    count = std::min(count, m_length - sample);
    if (m_sampleSize == 0) {
        count = 1;
        return m_entries[static_cast<size_t>(sample)].size;
    }
    return std::min(count * m_sampleSize, m_totalBytes - sample * m_sampleSize);
}

void CSampleIndex::PiecesOf(int64_t sample, int64_t count, std::vector<Piece>& out) const
{
    out.clear();
    int64_t bytes = BytesOf(sample, count);
    if (count == 0) {
        return;
    }
    if (m_sampleSize == 0) {
        const Entry& e = m_entries[static_cast<size_t>(sample)];
        out.push_back({e.offset, e.size});
        return;
    }
    int64_t byte = sample * m_sampleSize;
    size_t e = EntryOfByte(byte);
    while (bytes > 0 && e < m_entries.size()) {
        const int64_t inChunk = byte - m_byteStart[e];
        const int64_t take = std::min<int64_t>(bytes, m_entries[e].size - inChunk);
        if (take > 0) {
            out.push_back({m_entries[e].offset + inChunk, take});
            bytes -= take;
            byte += take;
        }
        ++e;
    }
}

} // namespace clipwerk::avifile
