#include "FlvMemorySpooler.h"

#include "FlvStream.h"

#include <cstring>

void CFlvMemorySpooler::AddChunk(std::unique_ptr<uint8_t[]> bytes, size_t length)
{
    m_chunks.emplace_back(std::move(bytes), length);
}

void CFlvMemorySpooler::AddCopy(const void* bytes, size_t length)
{
    auto copy = std::make_unique<uint8_t[]>(length);
    std::memcpy(copy.get(), bytes, length);
    AddChunk(std::move(copy), length);
}

size_t CFlvMemorySpooler::GetTotalSize() const
{
    size_t total = 0;
    for (const auto& chunk : m_chunks) {
        total += chunk.second;
    }
    return total;
}

bool CFlvMemorySpooler::WriteTo(CFlvWriteStream& out)
{
    for (const auto& chunk : m_chunks) {
        if (out.Write(chunk.first.get(), chunk.second) != chunk.second) {
            AddSystemError("スプールしたメモリを出力中にファイル書き込みエラーが発生しました。", out.LastError());
            return false;
        }
    }
    return true;
}
