#include "BlockReader.h"

#include <algorithm>

namespace clipwerk::avifile {

namespace {
// A stop is asked for every few blocks: often enough to answer within a fraction of a
// second, rarely enough that pumping the window's events costs nothing measurable.
constexpr unsigned kLoadsPerStopCheck = 8;
} // namespace

CBlockReader::CBlockReader(const io::CFileReader& file) : m_file(file) {}

const uint8_t* CBlockReader::Peek(int64_t pos, size_t n)
{
    if (m_stopped || pos < 0 || n > kBlockBytes || static_cast<int64_t>(n) > m_file.Size() - pos) {
        return nullptr;
    }
    const bool inBlock = pos >= m_blockPos && pos - m_blockPos + static_cast<int64_t>(n) <= static_cast<int64_t>(m_blockLen);
    if (!inBlock && !Load(pos)) {
        return nullptr;
    }
    if (pos - m_blockPos + static_cast<int64_t>(n) > static_cast<int64_t>(m_blockLen)) {
        return nullptr;
    }
    return m_block.data() + (pos - m_blockPos);
}

bool CBlockReader::Load(int64_t pos)
{
    if (++m_loads % kLoadsPerStopCheck == 0 && io::StopRequested()) {
        m_stopped = true;
        return false;
    }
    if (m_block.empty()) {
        m_block.resize(kBlockBytes);
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBlockBytes, m_file.Size() - pos));
    const int64_t got = m_file.ReadSomeAt(pos, m_block.data(), want);
    if (got < 0) {
        m_blockLen = 0;
        return false;
    }
    m_blockPos = pos;
    m_blockLen = static_cast<size_t>(got);
    return true;
}

int64_t CBlockReader::SkipZeros(int64_t pos, int64_t end)
{
    end = std::min(end, m_file.Size());
    while (pos < end) {
        // Holes of a sparse file hold zeros without being read.
        const int64_t data = m_file.NextDataAt(pos);
        if (data > pos) {
            pos = std::min(data, end);
            continue;
        }
        const size_t n = static_cast<size_t>(std::min<int64_t>(kBlockBytes, end - pos));
        const uint8_t* p = Peek(pos, n);
        if (p == nullptr) {
            return end;
        }
        const uint8_t* hit = std::find_if(p, p + n, [](uint8_t b) { return b != 0; });
        if (hit != p + n) {
            const int64_t at = pos + (hit - p);
            return at - (at & 1);
        }
        pos += static_cast<int64_t>(n);
    }
    return end;
}

} // namespace clipwerk::avifile
