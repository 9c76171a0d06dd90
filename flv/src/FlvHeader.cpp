#include "FlvHeader.h"

#include "FlvBytes.h"
#include "FlvStream.h"

bool CFlvHeader::Load(CFlvReadStream& in, uint64_t end)
{
    if (in.Read(m_bytes, sizeof m_bytes) != sizeof m_bytes) {
        AddSystemError("FLVヘッダ読み込み時にファイル読み込みエラーが発生しました。", in.LastError());
        return false;
    }
    // Another kind of file is told apart by its signature, not by a data offset it lacks.
    if (!HasSignature()) {
        return true;
    }
    const uint32_t dataOffset = flvbytes::GetBE32(m_bytes + 5);
    // The first PreviousTagSize cannot start inside the 9 header bytes.
    if (dataOffset < sizeof m_bytes) {
        AddCheckError("FLVヘッダのデータオフセットが9バイト未満です。");
        return false;
    }
    const uint32_t extra = dataOffset - sizeof m_bytes;
    if (extra == 0) {
        return true;
    }
    // Never size the buffer by a length that the file cannot hold.
    if (uint64_t(dataOffset) > end) {
        AddSystemError("未知のFLVヘッダ読み込み時にファイル読み込みエラーが発生しました。", 0);
        return false;
    }
    m_extra = std::make_unique<uint8_t[]>(extra);
    m_extraLength = extra;
    if (in.Read(m_extra.get(), extra) != extra) {
        AddSystemError("未知のFLVヘッダ読み込み時にファイル読み込みエラーが発生しました。", in.LastError());
        return false;
    }
    return true;
}

bool CFlvHeader::Save(CFlvWriteStream& out)
{
    if (out.Write(m_bytes, sizeof m_bytes) != sizeof m_bytes) {
        AddSystemError("FLVヘッダ出力時にエラーが発生しました。", out.LastError());
        return false;
    }
    if (m_extraLength != 0 && out.Write(m_extra.get(), m_extraLength) != m_extraLength) {
        AddSystemError("未知のFLVヘッダ出力時にエラーが発生しました。", out.LastError());
        return false;
    }
    return true;
}
