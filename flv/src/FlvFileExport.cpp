#include "FlvFileState.h"

#include "FlvAviWriter.h"

#include <cstring>

#include "FlvBytes.h"
#include "FlvCodecConfig.h"
#include "FlvText.h"

#include <string>

namespace {
const char kOutputIsInput[] = "出力先のファイルが入力ファイルと同じため書き込めません。";

// What the AVI of the video tags will about hold, known before a byte of it is written, so
// that a file too large for one RIFF is laid out as OpenDML from the start.
void PlanAvi(CFlvAviWriter& writer, const CFlvTagList& tags)
{
    uint64_t bytes = 224;
    uint64_t frames = 0;
    for (const CFlvTag* tag : tags) {
        // The body bounds what its frame can hold (H.264 frames grow a little by start codes
        // and parameter sets, which the slack of the OpenDML decision covers).
        if (tag->GetTagType() == CFlvTag::kVideo && !tag->IsHeaderOnlyVideo()) {
            bytes += 8 + uint64_t{tag->GetDataSize()} + 64 + 1 + 16;
            ++frames;
        }
    }
    writer.Plan(bytes + 8, frames);
}
constexpr size_t kWavHeaderBytes = 44;
// The RIFF size field is 32 bits and counts 36 header bytes and a pad byte besides the data.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 37;

// How the sound of a file is written out.
struct CSoundLayout {
    enum Kind { Raw, Adts, Wav } kind = Raw;
    CFlvAacConfig aac;             // Adts
    uint16_t formatTag = 1;        // Wav: 1 PCM, 6 A-law, 7 mu-law
    uint16_t channels = 1;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 8;
};

const char* SoundFormatName(int format)
{
    static const char* const names[16] = {"リニアPCM", "ADPCM", "MP3", "リニアPCM(リトルエンディアン)",
                                          "Nellymoser 16kHz", "Nellymoser 8kHz", "Nellymoser", "G.711 A-law",
                                          "G.711 mu-law", "予約(9)", "AAC", "Speex", "予約(12)", "予約(13)",
                                          "MP3 8kHz", "機器固有"};
    return names[format & 15];
}

const char* SoundFormatNameInEnglish(int format)
{
    static const char* const names[16] = {"linear PCM", "ADPCM", "MP3", "linear PCM (little-endian)",
                                          "Nellymoser 16kHz", "Nellymoser 8kHz", "Nellymoser", "G.711 A-law",
                                          "G.711 mu-law", "reserved (9)", "AAC", "Speex", "reserved (12)",
                                          "reserved (13)", "MP3 8kHz", "device-specific"};
    return names[format & 15];
}

bool FinishWav(CFlvWriteStream& out, const CSoundLayout& layout, uint64_t dataBytes)
{
    if (dataBytes & 1) {
        const uint8_t pad = 0;
        if (out.Write(&pad, 1) != 1) {
            return false;
        }
    }
    const uint16_t blockAlign = static_cast<uint16_t>(layout.channels * (layout.bitsPerSample / 8));
    uint8_t h[kWavHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    flvbytes::PutLE32(h + 4, static_cast<uint32_t>(36 + dataBytes + (dataBytes & 1)));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    flvbytes::PutLE32(h + 16, 16);
    flvbytes::PutLE16(h + 20, layout.formatTag);
    flvbytes::PutLE16(h + 22, layout.channels);
    flvbytes::PutLE32(h + 24, layout.sampleRate);
    flvbytes::PutLE32(h + 28, layout.sampleRate * blockAlign);
    flvbytes::PutLE16(h + 32, blockAlign);
    flvbytes::PutLE16(h + 34, layout.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    flvbytes::PutLE32(h + 40, static_cast<uint32_t>(dataBytes));
    return out.Seek(0) && out.Write(h, sizeof h) == sizeof h;
}

// Decides from the audio tags how the sound is written; false (with an entry naming the
// format) for sound that no plain sound file can hold as it is.
bool ChooseSoundLayout(const CFlvTagList& working, CFlvErrorHandler& errors, CSoundLayout& layout)
{
    const CFlvTag* first = nullptr;
    for (size_t i = 0; i < working.size(); ++i) {
        const CFlvTag* t = working[i];
        if (t->GetTagType() != CFlvTag::kAudio) {
            continue;
        }
        if (!first) {
            first = t;
        } else if (t->GetSoundFormat() != first->GetSoundFormat()) {
            errors.AddCheckError("音声フォーマットが途中で変わるため音声ファイルに出力できません。");
            return false;
        }
        if (t->IsCodecConfig() && layout.aac.bytes.empty()) {
            CFlvTagBody body;
            const CFlvAudioData* a = body.Load(*t, working.SourceAt(i)) ? body.GetAudioData() : nullptr;
            if (a && a->GetAacConfig()) {
                layout.aac = *a->GetAacConfig();
            }
        }
    }
    if (!first) {
        return true; // no sound: an empty file, as for any sound without frames
    }
    const uint8_t b = first->GetBodyHeader();
    const int format = first->GetSoundFormat();
    static constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
    layout.channels = (b & 1) ? 2 : 1;
    layout.sampleRate = kRates[(b >> 2) & 3];
    layout.bitsPerSample = (b & 2) ? 16 : 8;
    switch (format) {
    case 2:
    case 14:
        layout.kind = CSoundLayout::Raw;
        return true;
    case 10:
        layout.kind = CSoundLayout::Adts;
        if (layout.aac.bytes.empty()) {
            errors.AddCheckError("AACのシーケンスヘッダ(AudioSpecificConfig)が無いため音声ファイルに出力できません。");
            return false;
        }
        if (!layout.aac.FitsAdts()) {
            errors.AddCheckError("このAACの構成(AudioSpecificConfig)はADTSで出力できません。");
            return false;
        }
        return true;
    case 0: // platform endian: the files in circulation come from little-endian machines
    case 3:
        layout.kind = CSoundLayout::Wav;
        layout.formatTag = 1;
        return true;
    case 7:
    case 8:
        // G.711 is 8 kHz telephone sound of 8-bit codes, whatever the rate field says.
        layout.kind = CSoundLayout::Wav;
        layout.formatTag = format == 7 ? 6 : 7;
        layout.sampleRate = 8000;
        layout.bitsPerSample = 8;
        return true;
    default:
        break;
    }
    // Built here in the chosen language: the name and number are part of the text.
    const std::string text =
        flvtext::IsEnglish()
            ? std::string("The sound format ") + SoundFormatNameInEnglish(format) + " (" + std::to_string(format) +
                  ") cannot be written to a sound file."
            : std::string("音声フォーマット ") + SoundFormatName(format) + " (" + std::to_string(format) +
                  ") は音声ファイルに出力できません。";
    errors.AddError(flvtext::Utf8ToWide(text), std::wstring());
    return false;
}
} // namespace

int CFlvFile::SaveAudio(const std::wstring& path, CFlvProcess* process)
{
    State& s = *m_state;
    // What the sound is decides the file: refused formats are told before anything exists.
    CSoundLayout layout;
    if (!ChooseSoundLayout(s.working, s.errors, layout)) {
        return 9025;
    }
    if (s.IsSourceFile(path)) {
        s.errors.AddCheckError(kOutputIsInput);
        return 9001;
    }
    CFlvWriteStream out;
    if (!out.Create(path)) {
        s.errors.AddSystemError("FLVファイル作成時にエラーが発生しました。", out.LastError());
        return 9001;
    }
    int result = 0;
    CFlvSourceCursor cursor;
    uint64_t dataBytes = 0;
    std::vector<uint8_t> buffer;
    auto writeFailed = [&] {
        s.errors.AddSystemError("音声データ出力中にファイル書き込みエラーが発生しました。", out.LastError());
        result = 9020;
    };
    if (layout.kind == CSoundLayout::Wav) {
        uint8_t header[kWavHeaderBytes] = {};
        if (out.Write(header, sizeof header) != sizeof header) {
            writeFailed();
        }
    }
    const int n = static_cast<int>(s.working.size());
    for (int i = 0; i < n && result == 0; ++i) {
        const CFlvTag* tag = s.working[static_cast<size_t>(i)];
        CFlvTagBody body;
        CFlvAudioData* audio = nullptr;
        if (tag->GetTagType() == CFlvTag::kAudio) {
            CFlvReadStream* source = s.working.SourceAt(static_cast<size_t>(i));
            cursor.Use(source);
            if (!body.Load(*tag, source)) {
                result = 9005; // the read's entry stays with the body
                break;
            }
            audio = body.GetAudioData();
        }
        if (audio && layout.kind == CSoundLayout::Adts) {
            // Each raw AAC frame, after its AACPacketType byte, behind its own ADTS header.
            CFlvRawData& payload = audio->GetPayload();
            const uint64_t length = payload.GetLength();
            if (!audio->IsAacSequenceHeader() && length > 1) {
                buffer.resize(static_cast<size_t>(length));
                if (!payload.ReadData(length, buffer.data())) {
                    result = 9005;
                    break;
                }
                uint8_t adts[7];
                if (!layout.aac.AdtsHeader(buffer.size() - 1, adts)) {
                    s.errors.AddCheckError("AACフレームが大きすぎるためADTSで出力できません。");
                    result = 9020;
                    break;
                }
                if (out.Write(adts, 7) != 7 || out.Write(buffer.data() + 1, buffer.size() - 1) != buffer.size() - 1) {
                    writeFailed();
                    break;
                }
            }
        } else if (audio) {
            // Only the payload: the one-byte audio header of each tag is left out.
            CFlvRawData& payload = audio->GetPayload();
            const CFlvRawData::Outcome copied = payload.CopyTo(out);
            if (copied == CFlvRawData::Outcome::ReadFailed) {
                result = 9005; // the read's entry stays with the payload record
                break;
            }
            if (copied == CFlvRawData::Outcome::WriteFailed) {
                writeFailed();
                break;
            }
            dataBytes += payload.GetLength();
            if (layout.kind == CSoundLayout::Wav && dataBytes > kWavDataLimit) {
                s.errors.AddCheckError("WAVファイルのサイズが4GBを超えるため出力できません。");
                result = 9020;
                break;
            }
        }
        if (process && process->OnProgress(i, n)) {
            break;
        }
    }
    if (result == 0 && layout.kind == CSoundLayout::Wav && !FinishWav(out, layout, dataBytes)) {
        writeFailed();
    }
    if (result == 0 && !out.Close()) {
        writeFailed();
    }
    // A failed export leaves no file behind that could pass for the whole sound.
    if (result != 0) {
        out.Discard();
    }
    return result;
}

int CFlvFile::SaveAVI(const std::wstring& path, CFlvProcess* process)
{
    State& s = *m_state;
    CFlvAviWriter writer;
    bool begun = false;
    std::vector<int64_t> timestamps;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> annexB;
    int result = 0;
    CFlvSourceCursor cursor;
    std::shared_ptr<const CFlvAvcConfig> avcConfig;
    const int n = static_cast<int>(s.working.size());
    for (int i = 0; i < n; ++i) {
        const CFlvTag* tag = s.working[static_cast<size_t>(i)];
        CFlvTagBody body;
        CFlvVideoData* video = nullptr;
        if (tag->GetTagType() == CFlvTag::kVideo && !tag->IsHeaderOnlyVideo()) {
            CFlvReadStream* source = s.working.SourceAt(static_cast<size_t>(i));
            cursor.Use(source);
            if (!body.Load(*tag, source)) {
                result = 9005; // the read's entry stays with the body
                break;
            }
            video = body.GetVideoData();
        }
        // The configuration record in effect: each H.264 frame is written with the last
        // sequence header before it.
        if (CFlvVideoPacketAVC* avc = video ? video->GetAvcPacket() : nullptr;
            avc && avc->GetPacketType() == CFlvVideoPacketAVC::kSequenceHeader) {
            avcConfig = avc->GetConfig();
        }
        if (video && video->GetPacket()) {
            CFlvVideoPacket* packet = video->GetPacket();
            if (!begun) {
                const int codec = video->GetCodecId();
                if (codec != 2 && codec != 4 && codec != 5 && codec != 7) {
                    result = 9025;
                    break;
                }
                // H.264 frames need the parameter sets of a configuration record.
                if (codec == 7 && !avcConfig) {
                    s.errors.AddCheckError("AVCのシーケンスヘッダが無いためAVIファイルに出力できません。");
                    result = 9025;
                    break;
                }
                if (s.IsSourceFile(path)) {
                    s.errors.AddCheckError(kOutputIsInput);
                    result = 9002;
                    break;
                }
                PlanAvi(writer, s.working);
                const uint32_t width = codec == 7 ? avcConfig->width : static_cast<uint32_t>(packet->GetWidth());
                const uint32_t height = codec == 7 ? avcConfig->height : static_cast<uint32_t>(packet->GetHeight());
                if (!writer.Begin(path, static_cast<uint32_t>(codec), width, height)) {
                    result = 9006;
                    break;
                }
                begun = true;
            }
            CFlvRawData& payload = packet->GetPayload();
            const uint64_t length = payload.GetLength();
            CFlvVideoPacketAVC* avc = video->GetAvcPacket();
            if (avc && avc->GetPacketType() != CFlvVideoPacketAVC::kFrame) {
                // Sequence headers and end-of-sequence packets are no frames of the AVI.
            } else if (length > 0) {
                // At most 16 MiB: DataSize has 24 bits and was checked against the file.
                buffer.resize(static_cast<size_t>(length));
                if (!payload.ReadData(length, buffer.data())) {
                    result = 9005;
                    break;
                }
                int headerCount = 0;
                const uint8_t* header = packet->GetHeaderBytes(headerCount);
                const uint8_t* frame = buffer.data();
                uint64_t frameLength = length;
                if (avc) {
                    // The AVI carries Annex B frames: start codes instead of length prefixes,
                    // and the parameter sets in front of every key frame for random access.
                    annexB.clear();
                    const auto& config = avcConfig;
                    if (!config || !config->AppendAnnexB(buffer.data(), buffer.size(), video->IsKeyFrame(), annexB)) {
                        s.errors.AddCheckError("H.264フレームのNALユニット長が不正です。");
                        result = 9005;
                        break;
                    }
                    header = nullptr;
                    headerCount = 0;
                    frame = annexB.data();
                    frameLength = annexB.size();
                }
                if (writer.WouldOverflow(static_cast<uint64_t>(headerCount) + frameLength)) {
                    // Past 4 GiB the sizes would wrap and the file would be corrupt.
                    s.errors.AddCheckError("AVIファイルのサイズが4GBを超えるため出力できません。");
                    result = 9020;
                    break;
                }
                writer.WriteFrame(header, headerCount, frame, frameLength, video->IsKeyFrame());
                timestamps.push_back(tag->time);
                if (writer.HasFailed()) {
                    break;
                }
            }
        }
        if (process && process->OnProgress(i, n)) {
            break;
        }
    }
    if (begun) {
        if (result == 0 && (writer.HasFailed() || !writer.Finish(timestamps))) {
            s.errors.AddSystemError("AVIファイル出力中にファイル書き込みエラーが発生しました。", writer.LastError());
            result = 9020;
        }
        // A failed export leaves no file behind that could pass for the whole video.
        if (result != 0) {
            writer.Discard();
        }
    }
    return result;
}
