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

namespace {

const char kSourceReplaced[] = "FLVファイルが読み込み後に置き換えられたため、データを読み込めません。";

// A source that was parked before a read is parked again after it, unless a writer holds it
// open for the reads that follow.
class ParkAfterRead {
public:
    explicit ParkAfterRead(CFlvReadStream* source) : m_source(source && source->IsParked() ? source : nullptr) {}
    ~ParkAfterRead()
    {
        if (m_source && !m_source->IsHeld()) {
            m_source->Park();
        }
    }
    ParkAfterRead(const ParkAfterRead&) = delete;
    ParkAfterRead& operator=(const ParkAfterRead&) = delete;

private:
    CFlvReadStream* m_source;
};

} // namespace

void CFlvRawData::AddReadError(const char* message)
{
    if (m_source && m_source->WasReplaced()) {
        AddCheckError(kSourceReplaced);
    }
    AddSystemError(message, m_source ? m_source->LastError() : 0);
}

CFlvRawData::Outcome CFlvRawData::CopyTo(CFlvWriteStream& out)
{
    if (m_length == 0) {
        return Outcome::Ok;
    }
    const ParkAfterRead park(m_source);
    if (!m_source || !m_source->Seek(m_offset)) {
        AddSystemError("RAWDATAの先頭へ移動中にファイルSEEKエラーが発生しました。",
                       m_source ? m_source->LastError() : 0);
        return Outcome::ReadFailed;
    }
    switch (m_source->CopyTo(out, m_length)) {
    case CFlvReadStream::CopyResult::Ok:
        return Outcome::Ok;
    case CFlvReadStream::CopyResult::ReadFailed:
        AddReadError("RAWDATA出力中にファイル読み込みエラーが発生しました。");
        return Outcome::ReadFailed;
    case CFlvReadStream::CopyResult::WriteFailed:
        break;
    }
    AddSystemError("RAWDATA出力中にファイル書き込みエラーが発生しました。", out.LastError());
    return Outcome::WriteFailed;
}

bool CFlvRawData::ReadData(uint64_t length, uint8_t* buffer)
{
    const ParkAfterRead park(m_source);
    if (!m_source || !m_source->Seek(m_offset)) {
        AddSystemError("RAWDATAの先頭へ移動中にファイルSEEKエラーが発生しました。",
                       m_source ? m_source->LastError() : 0);
        return false;
    }
    if (m_source->Read(buffer, static_cast<size_t>(length)) != length) {
        AddReadError("RAWDATA出力中にファイル読み込みエラーが発生しました。");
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
