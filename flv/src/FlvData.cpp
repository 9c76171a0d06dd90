#include "FlvData.h"

#include "FlvStream.h"

CFlvData::~CFlvData() = default;

bool CFlvRawData::Load(CFlvReadStream&, uint64_t)
{
    return true;
}

bool CFlvRawData::Save(CFlvWriteStream& out)
{
    return CopyTo(out) == Outcome::Ok;
}

CFlvRawData::Outcome CFlvRawData::CopyTo(CFlvWriteStream& out)
{
    if (m_length == 0) {
        return Outcome::Ok;
    }
    if (!m_source || !m_source->Seek(m_offset)) {
        AddSystemError("RAWDATAの先頭へ移動中にファイルSEEKエラーが発生しました。",
                       m_source ? m_source->LastError() : 0);
        return Outcome::ReadFailed;
    }
    switch (m_source->CopyTo(out, m_length)) {
    case CFlvReadStream::CopyResult::Ok:
        return Outcome::Ok;
    case CFlvReadStream::CopyResult::ReadFailed:
        AddSystemError("RAWDATA出力中にファイル読み込みエラーが発生しました。", m_source->LastError());
        return Outcome::ReadFailed;
    case CFlvReadStream::CopyResult::WriteFailed:
        break;
    }
    AddSystemError("RAWDATA出力中にファイル書き込みエラーが発生しました。", out.LastError());
    return Outcome::WriteFailed;
}

bool CFlvRawData::ReadData(uint64_t length, uint8_t* buffer)
{
    if (!m_source || !m_source->Seek(m_offset)) {
        AddSystemError("RAWDATAの先頭へ移動中にファイルSEEKエラーが発生しました。",
                       m_source ? m_source->LastError() : 0);
        return false;
    }
    if (m_source->Read(buffer, static_cast<size_t>(length)) != length) {
        AddSystemError("RAWDATA出力中にファイル読み込みエラーが発生しました。", m_source->LastError());
        return false;
    }
    return true;
}

size_t FlvReadWithin(CFlvReadStream& in, void* dst, size_t n, uint64_t end)
{
    const uint64_t pos = in.Position();
    const uint64_t room = pos >= end ? 0 : end - pos;
    const size_t allowed = room < n ? static_cast<size_t>(room) : n;
    return allowed == 0 ? 0 : in.Read(dst, allowed);
}
