#include "FlvFileState.h"

#include "FlvAviWriter.h"

namespace {
const char kOutputIsInput[] = "出力先のファイルが入力ファイルと同じため書き込めません。";

// What the AVI of the video tags will about hold, known before a byte of it is written, so
// that a file too large for one RIFF is laid out as OpenDML from the start.
void PlanAvi(CFlvAviWriter& writer, const std::vector<CFlvTag*>& tags)
{
    uint64_t bytes = 224;
    uint64_t frames = 0;
    for (const CFlvTag* tag : tags) {
        const CFlvVideoData* video = tag->GetVideoData();
        if (video && video->GetPacket() && video->GetPacket()->GetPayload().GetLength() > 0) {
            int headerCount = 0;
            video->GetPacket()->GetHeaderBytes(headerCount);
            bytes += 8 + static_cast<uint64_t>(headerCount) + video->GetPacket()->GetPayload().GetLength() + 1 + 16;
            ++frames;
        }
    }
    writer.Plan(bytes + 8, frames);
}
}

int CFlvFile::SaveAudio(const std::wstring& path, CFlvProcess* process)
{
    State& s = *m_state;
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
    const int n = static_cast<int>(s.working.size());
    for (int i = 0; i < n; ++i) {
        CFlvTag* tag = s.working[static_cast<size_t>(i)];
        if (CFlvAudioData* audio = tag->GetAudioData()) {
            cursor.Use(tag);
            // Only the payload: the one-byte audio header of each tag is left out.
            CFlvRawData& payload = audio->GetPayload();
            const CFlvRawData::Outcome copied = payload.CopyTo(out);
            if (copied == CFlvRawData::Outcome::ReadFailed) {
                result = 9005; // the read's entry stays with the payload record
                break;
            }
            if (copied == CFlvRawData::Outcome::WriteFailed) {
                s.errors.AddSystemError("音声データ出力中にファイル書き込みエラーが発生しました。", out.LastError());
                result = 9020;
                break;
            }
        }
        if (process && process->OnProgress(i, n)) {
            break;
        }
    }
    if (result == 0 && !out.Close()) {
        s.errors.AddSystemError("音声データ出力中にファイル書き込みエラーが発生しました。", out.LastError());
        result = 9020;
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
    std::vector<uint32_t> timestamps;
    std::vector<uint8_t> buffer;
    int result = 0;
    CFlvSourceCursor cursor;
    const int n = static_cast<int>(s.working.size());
    for (int i = 0; i < n; ++i) {
        CFlvTag* tag = s.working[static_cast<size_t>(i)];
        CFlvVideoData* video = tag->GetVideoData();
        if (video && video->GetPacket()) {
            cursor.Use(tag);
            CFlvVideoPacket* packet = video->GetPacket();
            if (!begun) {
                const int codec = video->GetCodecId();
                if (codec != 2 && codec != 4 && codec != 5) {
                    result = 9025;
                    break;
                }
                if (s.IsSourceFile(path)) {
                    s.errors.AddCheckError(kOutputIsInput);
                    result = 9002;
                    break;
                }
                PlanAvi(writer, s.working);
                if (!writer.Begin(path, static_cast<uint32_t>(codec), static_cast<uint32_t>(packet->GetWidth()),
                                  static_cast<uint32_t>(packet->GetHeight()))) {
                    result = 9006;
                    break;
                }
                begun = true;
            }
            CFlvRawData& payload = packet->GetPayload();
            const uint64_t length = payload.GetLength();
            if (length > 0) {
                // At most 16 MiB: DataSize has 24 bits and was checked against the file.
                buffer.resize(static_cast<size_t>(length));
                if (!payload.ReadData(length, buffer.data())) {
                    result = 9005;
                    break;
                }
                int headerCount = 0;
                const uint8_t* header = packet->GetHeaderBytes(headerCount);
                if (writer.WouldOverflow(static_cast<uint64_t>(headerCount) + length)) {
                    // Past 4 GiB the sizes would wrap and the file would be corrupt.
                    s.errors.AddCheckError("AVIファイルのサイズが4GBを超えるため出力できません。");
                    result = 9020;
                    break;
                }
                writer.WriteFrame(header, headerCount, buffer.data(), length, video->IsKeyFrame());
                timestamps.push_back(tag->GetTimeStamp());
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
