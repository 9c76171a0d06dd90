#include "FlvTag.h"

#include "FlvBytes.h"
#include "FlvStream.h"

#include <vector>

// ---- CFlvTag ----------------------------------------------------------------------

namespace {

// Creates the body object of a tag type and names what failed when it does not load.
std::unique_ptr<CFlvData> MakeBody(uint8_t type, const char*& failure)
{
    switch (type) {
    case CFlvTag::kAudio:
        failure = "音声データ読み込み時にエラーが発生しました。";
        return std::make_unique<CFlvAudioData>();
    case CFlvTag::kVideo:
        failure = "映像データ読み込み時にエラーが発生しました。";
        return std::make_unique<CFlvVideoData>();
    case CFlvTag::kScript:
        failure = "スクリプトデータ読み込み時にエラーが発生しました。";
        return std::make_unique<CFlvScriptDataObject>();
    default:
        return nullptr;
    }
}

} // namespace

bool CFlvTag::IsCodedFrame() const
{
    if (m_size == 0) {
        return false;
    }
    if (m_type == kAudioKind) {
        return !IsCodecConfig();
    }
    if (m_type == kVideoKind) {
        return !IsHeaderOnlyVideo() && !IsCodecConfig() && !IsEndOfSequence();
    }
    return false;
}

bool CFlvTag::Load(CFlvReadStream& in, uint64_t end, CFlvErrorHandler& errors)
{
    const uint64_t at = in.Position();
    uint8_t header[11];
    if (FlvReadWithin(in, header, sizeof header, end) != sizeof header) {
        errors.AddSystemError("FLVタグ読み込み時にファイル読み込みエラーが発生しました。", in.LastError());
        return false;
    }
    uint64_t p = 0;
    if (!in.Tell(p)) {
        errors.AddSystemError("FLVタグ読み込み時にファイル位置取得エラーが発生しました。", in.LastError());
        return false;
    }
    const uint8_t type = header[0];
    m_type = type == kAudio ? kAudioKind : type == kVideo ? kVideoKind : type == kScript ? kScriptKind : 0;
    m_size = flvbytes::GetBE24(header + 1);
    // Until an edit renumbers the tag, its time starts as the stored timestamp.
    time = (uint32_t(header[7]) << 24) | flvbytes::GetBE24(header + 4);
    const uint64_t bodyEnd = p + m_size;
    if (bodyEnd > end) {
        m_flags = m_flags | kPastEnd;
        errors.AddCheckError("FLVタグのデータサイズがファイルの終端を越えています。");
        return false;
    }
    if (at >= kPositionLimit) {
        errors.AddCheckError("FLVファイルが扱える大きさ(256TiB)を越えています。");
        return false;
    }
    m_position = at;
    if (IsEmpty()) {
        return true;
    }
    const char* failure = nullptr;
    std::unique_ptr<CFlvData> body = MakeBody(type, failure);
    if (!body) {
        errors.AddCheckError("未知のFLVTAGタイプが検出されました。");
        return false;
    }
    if (!body->Load(in, bodyEnd)) {
        errors.AddCheckError(failure, body.get());
        return false;
    }
    // What editing needs of the body; the rest is read again when the bytes are needed.
    if (const auto* audio = type == kAudio ? static_cast<const CFlvAudioData*>(body.get()) : nullptr) {
        m_bodyHeader = audio->GetHeader();
        m_flags = m_flags | (audio->IsAacSequenceHeader() ? kConfig : 0);
    } else if (const auto* video = type == kVideo ? static_cast<const CFlvVideoData*>(body.get()) : nullptr) {
        m_bodyHeader = video->GetHeader();
        if (!video->GetPacket()) {
            m_flags = m_flags | kHeaderOnly;
        } else if (const CFlvVideoPacketAVC* avc = video->GetAvcPacket()) {
            m_flags = m_flags | (avc->GetPacketType() == CFlvVideoPacketAVC::kSequenceHeader ? kConfig : 0) |
                      (avc->GetPacketType() == CFlvVideoPacketAVC::kEndOfSequence ? kEndOfSequence : 0);
            m_cts = avc->GetPacketType() == CFlvVideoPacketAVC::kFrame ? avc->GetCompositionTime() : 0;
        }
    }
    return true;
}

bool CFlvTag::Save(CFlvReadStream& source, CFlvWriteStream& out, CFlvErrorHandler& errors, uint32_t& stamp) const
{
    // The stored header (DataSize and StreamID as read), with the renumbered timestamp.
    CFlvRawData headerBytes;
    headerBytes.Set(&source, m_position, 11);
    uint8_t header[11];
    if (!headerBytes.ReadData(11, header)) {
        errors.AddCheckError("FLVデータ出力時にエラーが発生しました。", &headerBytes);
        return false;
    }
    if (m_flags & kRenumbered) {
        stamp = GetTimeStamp();
        flvbytes::PutBE24(header + 4, stamp & 0xFFFFFF);
        header[7] = static_cast<uint8_t>(stamp >> 24);
    } else {
        stamp = (uint32_t(header[7]) << 24) | flvbytes::GetBE24(header + 4);
    }
    if (out.Write(header, sizeof header) != sizeof header) {
        errors.AddSystemError("FLVタグヘッダ出力時にファイル書き込みエラーが発生しました。", out.LastError());
        return false;
    }
    CFlvRawData body;
    body.Set(&source, m_position + 11, m_size);
    if (!body.Save(out)) {
        // The chain a body of its kind gives: its copy's entry, then the body's own steps.
        CFlvErrorHandler inner;
        if (m_type == kVideoKind) {
            CFlvErrorHandler packet;
            packet.AddCheckError("ビデオパケットのRAWDATA出力中にエラーが発生しました。", &body);
            inner.AddCheckError("FLV映像データ出力時にファイル書き込みエラーが発生しました。", &packet);
        } else if (m_type == kAudioKind) {
            inner.AddCheckError("音声データ書き込み時にエラーが発生しました。", &body);
        } else {
            inner.AddCheckError("スクリプトデータオブジェクト出力時にエラーが発生しました。", &body);
        }
        errors.AddCheckError("FLVデータ出力時にエラーが発生しました。", &inner);
        return false;
    }
    return true;
}

// ---- CFlvTagBody ------------------------------------------------------------------

bool CFlvTagBody::Load(const CFlvTag& tag, CFlvReadStream* in)
{
    m_type = tag.GetTagType();
    m_body.reset();
    const char* failure = nullptr;
    std::unique_ptr<CFlvData> body = MakeBody(m_type, failure);
    if (!in || !body || tag.IsEmpty()) {
        m_errors.AddCheckError("未知のFLVTAGタイプが検出されました。");
        return false;
    }
    // A source parked between uses is opened for the read and parked again.
    const bool parked = in->IsParked() && !in->IsHeld();
    in->Hold();
    const uint64_t at = tag.GetPosition() + 11;
    bool ok = in->Seek(at);
    if (!ok) {
        m_errors.AddSystemError("RAWDATAの先頭へ移動中にファイルSEEKエラーが発生しました。", in->LastError());
    } else if (!body->Load(*in, at + tag.GetDataSize())) {
        m_errors.AddCheckError(failure, body.get());
        ok = false;
    }
    in->Release();
    if (parked && !in->IsHeld()) {
        in->Park();
    }
    if (ok) {
        m_body = std::move(body);
    }
    return ok;
}

CFlvAudioData* CFlvTagBody::GetAudioData() const
{
    return m_type == CFlvTag::kAudio ? static_cast<CFlvAudioData*>(m_body.get()) : nullptr;
}

CFlvVideoData* CFlvTagBody::GetVideoData() const
{
    return m_type == CFlvTag::kVideo ? static_cast<CFlvVideoData*>(m_body.get()) : nullptr;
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
