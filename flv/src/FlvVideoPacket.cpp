#include "FlvVideoPacket.h"

#include "FlvStream.h"

#include <vector>

bool CFlvVideoPacket::LoadHeader(CFlvReadStream& in, uint64_t end, size_t n)
{
    if (FlvReadWithin(in, m_header, n, end) != n) {
        AddSystemError("ビデオパケットヘッダ読み込み中にファイルREADエラーが発生しました。", in.LastError());
        return false;
    }
    return true;
}

bool CFlvVideoPacket::LoadPayload(CFlvReadStream& in, uint64_t end)
{
    uint64_t q = 0;
    if (!in.Tell(q)) {
        AddSystemError("ビデオパケットのRAWDATA位置取得中にファイル位置取得エラーが発生しました。", in.LastError());
        return false;
    }
    m_payload.Set(&in, q, end - q); // q <= end: the header was read within end
    if (!in.Seek(end)) {
        AddSystemError("ビデオパケットのRAWDATA位置移動中にファイルSEEKエラーが発生しました。", in.LastError());
        return false;
    }
    return true;
}

bool CFlvVideoPacket::Save(CFlvWriteStream& out)
{
    int length = 0;
    const uint8_t* bytes = GetHeaderBytes(length);
    if (out.Write(bytes, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
        AddSystemError("ビデオパケットヘッダ出力中にファイル書き込みエラーが発生しました。", out.LastError());
        return false;
    }
    if (!m_payload.Save(out)) {
        AddCheckError("ビデオパケットのRAWDATA出力中にエラーが発生しました。", &m_payload);
        return false;
    }
    return true;
}

// ---- H.263 ------------------------------------------------------------------------

bool CFlvVideoPacketH263::Load(CFlvReadStream& in, uint64_t end)
{
    if (!LoadHeader(in, end, 5)) {
        return false;
    }
    const uint8_t* b = m_header;
    const int pictureSize = ((b[3] & 0x03) << 1) | (b[4] >> 7);
    static constexpr uint32_t kFixed[8][2] = {
        {0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0}};
    if (pictureSize == 0) {
        if (FlvReadWithin(in, m_header + 5, 2, end) != 2) {
            AddSystemError("ビデオパケットの映像サイズ(8bit)を読み込み中にファイルREADエラーが発生しました。",
                           in.LastError());
            return false;
        }
        m_width = (b[4] & 0x7F) * 2u + (b[5] >> 7);
        m_height = (b[5] & 0x7F) * 2u + (b[6] >> 7);
        m_headerLength = 7;
    } else if (pictureSize == 1) {
        if (FlvReadWithin(in, m_header + 5, 4, end) != 4) {
            AddSystemError("ビデオパケットの映像サイズ(16bit)を読み込み中にファイルREADエラーが発生しました。",
                           in.LastError());
            return false;
        }
        m_width = ((b[4] & 0x7F) * 256u + b[5]) * 2u + (b[6] >> 7);
        m_height = ((b[6] & 0x7F) * 256u + b[7]) * 2u + (b[8] >> 7);
        m_headerLength = 9;
    } else {
        m_width = kFixed[pictureSize][0];
        m_height = kFixed[pictureSize][1];
        m_headerLength = 5;
    }
    return LoadPayload(in, end);
}

const uint8_t* CFlvVideoPacketH263::GetHeaderBytes(int& length) const
{
    length = m_headerLength;
    return m_header;
}

// ---- screen video -----------------------------------------------------------------

bool CFlvVideoPacketScreen::Load(CFlvReadStream& in, uint64_t end)
{
    return LoadHeader(in, end, 4) && LoadPayload(in, end);
}

const uint8_t* CFlvVideoPacketScreen::GetHeaderBytes(int& length) const
{
    length = 4;
    return m_header;
}

// ---- VP6 --------------------------------------------------------------------------

bool CFlvVideoPacketVP6::Load(CFlvReadStream& in, uint64_t end)
{
    return LoadHeader(in, end, 5) && LoadPayload(in, end);
}

const uint8_t* CFlvVideoPacketVP6::GetHeaderBytes(int& length) const
{
    length = 5;
    return m_header;
}

bool CFlvVideoPacketVP6Alpha::Load(CFlvReadStream& in, uint64_t end)
{
    return LoadHeader(in, end, 8) && LoadPayload(in, end);
}

const uint8_t* CFlvVideoPacketVP6Alpha::GetHeaderBytes(int& length) const
{
    length = 8;
    return m_header;
}

// ---- H.264 ------------------------------------------------------------------------

bool CFlvVideoPacketAVC::Load(CFlvReadStream& in, uint64_t end)
{
    if (!LoadHeader(in, end, 4)) {
        return false;
    }
    if (GetPacketType() == kSequenceHeader) {
        // The record is small and needed by the joins and exports: it is kept in memory.
        uint64_t q = 0;
        if (!in.Tell(q)) {
            AddSystemError("ビデオパケットのRAWDATA位置取得中にファイル位置取得エラーが発生しました。", in.LastError());
            return false;
        }
        std::vector<uint8_t> record(static_cast<size_t>(end - q));
        if (FlvReadWithin(in, record.data(), record.size(), end) != record.size()) {
            AddSystemError("AVCシーケンスヘッダ読み込み中にファイルREADエラーが発生しました。", in.LastError());
            return false;
        }
        auto config = std::make_shared<CFlvAvcConfig>();
        config->Parse(record.data(), record.size());
        m_config = std::move(config);
        if (!in.Seek(q)) {
            AddSystemError("ビデオパケットのRAWDATA位置移動中にファイルSEEKエラーが発生しました。", in.LastError());
            return false;
        }
    }
    return LoadPayload(in, end);
}

const uint8_t* CFlvVideoPacketAVC::GetHeaderBytes(int& length) const
{
    length = 4;
    return m_header;
}

int32_t CFlvVideoPacketAVC::GetCompositionTime() const
{
    const uint32_t v = (uint32_t{m_header[1]} << 16) | (uint32_t{m_header[2]} << 8) | m_header[3];
    return static_cast<int32_t>(v << 8) >> 8;
}
