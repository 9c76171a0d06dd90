#include "FlvTag.h"

#include "FlvBytes.h"
#include "FlvStream.h"

#include <vector>

// ---- CFlvTag ----------------------------------------------------------------------

uint32_t CFlvTag::GetDataSize() const
{
    return flvbytes::GetBE24(m_header + 1);
}

uint32_t CFlvTag::GetTimeStamp() const
{
    return (uint32_t(m_header[7]) << 24) | flvbytes::GetBE24(m_header + 4);
}

void CFlvTag::SetTimeStamp(uint32_t ms)
{
    flvbytes::PutBE24(m_header + 4, ms & 0xFFFFFF);
    m_header[7] = uint8_t(ms >> 24);
}

CFlvAudioData* CFlvTag::GetAudioData() const
{
    return GetTagType() == kAudio ? static_cast<CFlvAudioData*>(m_body.get()) : nullptr;
}

CFlvVideoData* CFlvTag::GetVideoData() const
{
    return GetTagType() == kVideo ? static_cast<CFlvVideoData*>(m_body.get()) : nullptr;
}

const CFlvReadStream* CFlvTag::GetPayloadSource() const
{
    if (const CFlvAudioData* a = GetAudioData()) {
        return a->GetPayload().GetSource();
    }
    if (const CFlvVideoData* v = GetVideoData(); v && v->GetPacket()) {
        return v->GetPacket()->GetPayload().GetSource();
    }
    return nullptr;
}

bool CFlvTag::IsCodecConfig() const
{
    if (const CFlvAudioData* a = GetAudioData()) {
        return a->IsAacSequenceHeader();
    }
    if (const CFlvVideoData* v = GetVideoData()) {
        const CFlvVideoPacketAVC* avc = v->GetAvcPacket();
        return avc && avc->GetPacketType() == CFlvVideoPacketAVC::kSequenceHeader;
    }
    return false;
}

bool CFlvTag::IsEndOfSequence() const
{
    const CFlvVideoData* v = GetVideoData();
    const CFlvVideoPacketAVC* avc = v ? v->GetAvcPacket() : nullptr;
    return avc && avc->GetPacketType() == CFlvVideoPacketAVC::kEndOfSequence;
}

bool CFlvTag::IsHeaderOnlyVideo() const
{
    const CFlvVideoData* v = GetVideoData();
    return v && !v->GetPacket();
}

bool CFlvTag::IsCodedFrame() const
{
    if (!m_body) {
        return false;
    }
    if (GetTagType() == kAudio) {
        return !IsCodecConfig();
    }
    if (GetTagType() == kVideo) {
        return !IsHeaderOnlyVideo() && !IsCodecConfig() && !IsEndOfSequence();
    }
    return false;
}

bool CFlvTag::Load(CFlvReadStream& in, uint64_t end)
{
    if (FlvReadWithin(in, m_header, sizeof m_header, end) != sizeof m_header) {
        AddSystemError("FLVタグ読み込み時にファイル読み込みエラーが発生しました。", in.LastError());
        return false;
    }
    uint64_t p = 0;
    if (!in.Tell(p)) {
        AddSystemError("FLVタグ読み込み時にファイル位置取得エラーが発生しました。", in.LastError());
        return false;
    }
    const uint64_t bodyEnd = p + GetDataSize();
    if (bodyEnd > end) {
        m_pastEnd = true;
        AddCheckError("FLVタグのデータサイズがファイルの終端を越えています。");
        return false;
    }
    if (GetDataSize() == 0 && (GetTagType() == kAudio || GetTagType() == kVideo)) {
        return true;
    }
    const char* failure = nullptr;
    switch (GetTagType()) {
    case kAudio:
        m_body = std::make_unique<CFlvAudioData>();
        failure = "音声データ読み込み時にエラーが発生しました。";
        break;
    case kVideo:
        m_body = std::make_unique<CFlvVideoData>();
        failure = "映像データ読み込み時にエラーが発生しました。";
        break;
    case kScript:
        m_body = std::make_unique<CFlvScriptDataObject>();
        failure = "スクリプトデータ読み込み時にエラーが発生しました。";
        break;
    default:
        AddCheckError("未知のFLVTAGタイプが検出されました。");
        return false;
    }
    if (!m_body->Load(in, bodyEnd)) {
        AddCheckError(failure, m_body.get());
        return false;
    }
    return true;
}

bool CFlvTag::Save(CFlvWriteStream& out)
{
    if (out.Write(m_header, sizeof m_header) != sizeof m_header) {
        AddSystemError("FLVタグヘッダ出力時にファイル書き込みエラーが発生しました。", out.LastError());
        return false;
    }
    if (!m_body->Save(out)) {
        AddCheckError("FLVデータ出力時にエラーが発生しました。", m_body.get());
        return false;
    }
    return true;
}

// ---- CFlvAudioData ----------------------------------------------------------------

bool CFlvAudioData::Load(CFlvReadStream& in, uint64_t end)
{
    if (FlvReadWithin(in, &m_header, 1, end) != 1) {
        AddSystemError("音声ヘッダ読み込み時にファイルREADエラーが発生しました。", in.LastError());
        return false;
    }
    uint64_t q = 0;
    if (!in.Tell(q)) {
        AddSystemError("音声ヘッダ読み込み時にファイル位置取得エラーが発生しました。", in.LastError());
        return false;
    }
    m_payload.Set(&in, q, end - q);
    if (GetSoundFormat() == kAac && end > q) {
        // The packet type, and for a sequence header the AudioSpecificConfig after it.
        std::vector<uint8_t> bytes(1);
        if (FlvReadWithin(in, bytes.data(), 1, end) != 1) {
            AddSystemError("AACパケット読み込み時にファイルREADエラーが発生しました。", in.LastError());
            return false;
        }
        m_aacPacketType = bytes[0];
        if (m_aacPacketType == 0) {
            bytes.resize(static_cast<size_t>(end - q - 1));
            if (FlvReadWithin(in, bytes.data(), bytes.size(), end) != bytes.size()) {
                AddSystemError("AACシーケンスヘッダ読み込み時にファイルREADエラーが発生しました。", in.LastError());
                return false;
            }
            auto config = std::make_shared<CFlvAacConfig>();
            config->Parse(bytes.data(), bytes.size());
            m_aacConfig = std::move(config);
        }
    }
    if (!in.Seek(end)) {
        AddSystemError("音声ヘッダ読み込み時にファイルSEEKエラーが発生しました。", in.LastError());
        return false;
    }
    return true;
}

bool CFlvAudioData::Save(CFlvWriteStream& out)
{
    if (out.Write(&m_header, 1) != 1) {
        AddSystemError("音声ヘッダ書き込み時にエラーが発生しました。", out.LastError());
        return false;
    }
    if (!m_payload.Save(out)) {
        AddCheckError("音声データ書き込み時にエラーが発生しました。", &m_payload);
        return false;
    }
    return true;
}

// ---- CFlvVideoData ----------------------------------------------------------------

bool CFlvVideoData::Load(CFlvReadStream& in, uint64_t end)
{
    if (FlvReadWithin(in, &m_header, 1, end) != 1) {
        AddSystemError("FLV映像データヘッダ読み込み中にファイルREADエラーが発生しました。", in.LastError());
        return false;
    }
    // Some muxers end the stream with a tag of the video header alone: no packet to keep.
    if (in.Position() == end) {
        return true;
    }
    const char* failure = nullptr;
    switch (GetCodecId()) {
    case 2:
        m_packet = std::make_unique<CFlvVideoPacketH263>();
        failure = "H263ビデオパケットロード時にエラーが発生しました。";
        break;
    case 3:
    case 6:
        m_packet = std::make_unique<CFlvVideoPacketScreen>();
        failure = "Screenビデオパケットロード時にエラーが発生しました。";
        break;
    case 4:
        m_packet = std::make_unique<CFlvVideoPacketVP6>();
        failure = "VP6ビデオパケットロード時にエラーが発生しました。";
        break;
    case 5:
        m_packet = std::make_unique<CFlvVideoPacketVP6Alpha>();
        failure = "VP6ALPHAビデオパケットロード時にエラーが発生しました。";
        break;
    case 7:
        m_packet = std::make_unique<CFlvVideoPacketAVC>();
        failure = "AVCビデオパケットロード時にエラーが発生しました。";
        break;
    default:
        AddCheckError("未知のビデオパケットが検出されました。");
        return false;
    }
    if (!m_packet->Load(in, end)) {
        AddCheckError(failure, m_packet.get());
        return false;
    }
    return true;
}

bool CFlvVideoData::Save(CFlvWriteStream& out)
{
    if (out.Write(&m_header, 1) != 1) {
        AddSystemError("FLV映像データヘッダ出力時にファイル書き込みエラーが発生しました。", out.LastError());
        return false;
    }
    if (m_packet && !m_packet->Save(out)) {
        AddCheckError("FLV映像データ出力時にファイル書き込みエラーが発生しました。", m_packet.get());
        return false;
    }
    return true;
}

// ---- CFlvScriptDataObject ---------------------------------------------------------

bool CFlvScriptDataObject::Load(CFlvReadStream& in, uint64_t end)
{
    uint64_t q = 0;
    if (!in.Tell(q) || q > end) {
        AddSystemError("スクリプトデータオブジェクト読み込み時にファイル位置取得エラーが発生しました。", in.LastError());
        return false;
    }
    m_payload.Set(&in, q, end - q);
    if (!in.Seek(end)) {
        AddSystemError("スクリプトデータオブジェクト読み込み時にファイル位置取得エラーが発生しました。", in.LastError());
        return false;
    }
    return true;
}

bool CFlvScriptDataObject::Save(CFlvWriteStream& out)
{
    if (!m_payload.Save(out)) {
        AddCheckError("スクリプトデータオブジェクト出力時にエラーが発生しました。", &m_payload);
        return false;
    }
    return true;
}
