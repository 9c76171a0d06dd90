#include "FlvFileState.h"

#include "FlvBytes.h"

namespace {
const char kOutputIsInput[] = "出力先のファイルが入力ファイルと同じため書き込めません。";
}

int CFlvFile::SaveAs(const std::wstring& path, CFlvProcess* process)
{
    State& s = *m_state;
    // Creating the output truncates it: it must not be a file that the tags are read from.
    if (s.IsSourceFile(path)) {
        s.errors.AddCheckError(kOutputIsInput);
        return 9002;
    }
    CFlvWriteStream out;
    if (!out.Create(path)) {
        s.errors.AddSystemError("FLVファイル作成時にエラーが発生しました。", out.LastError());
        return 9002;
    }
    // A failed save removes its output: a partial FLV would look complete to a player.
    auto fail = [&](int code) {
        out.Discard();
        return code;
    };
    if (!s.header->Save(out)) {
        s.errors.AddCheckError("FLVヘッダ出力時にエラーが発生しました。", s.header.get());
        return fail(9017);
    }
    const uint8_t zero[4] = {};
    if (out.Write(zero, 4) != 4) {
        s.errors.AddSystemError("先頭のPreviousTagSize出力時にエラーが発生しました。", out.LastError());
        return fail(9018);
    }
    if (!s.meta->Save(out)) {
        s.errors.AddCheckError("FLVメタデータ出力時にエラーが発生しました。", s.meta.get());
        return fail(9019);
    }
    CFlvSourceCursor cursor;
    const int n = static_cast<int>(s.working.size());
    for (int i = 0; i < n; ++i) {
        const CFlvTag* tag = s.working[static_cast<size_t>(i)];
        CFlvReadStream* source = s.working.SourceAt(static_cast<size_t>(i));
        cursor.Use(source);
        const uint64_t at = out.Position();
        uint32_t stamp = 0;
        if (CFlvErrorHandler tagErrors; !tag->Save(*source, out, tagErrors, stamp)) {
            s.errors.AddCheckError("FLVタグ出力時にエラーが発生しました。", &tagErrors);
            return fail(9020);
        }
        s.meta->NoteWritten(*tag, at, stamp);
        uint8_t previous[4];
        flvbytes::PutBE32(previous, tag->GetDataSize() + 11);
        if (out.Write(previous, 4) != 4) {
            s.errors.AddSystemError("PreviousTagSize出力時にエラーが発生しました。", out.LastError());
            return fail(9018);
        }
        if (process && process->OnProgress(i, n)) {
            break;
        }
    }
    // The file size and the key-frame positions are known now that the tags are written.
    // Patching flushes, and the last buffered bytes reach the disk only at the close:
    // losing them is a failed save.
    if (!s.meta->Patch(out) || !out.Close()) {
        s.errors.AddSystemError("FLVファイル出力の終了時にファイル書き込みエラーが発生しました。", out.LastError());
        return fail(9020);
    }
    return 0;
}
