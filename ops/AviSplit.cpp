#include "AviSplit.h"

#include "AacSound.h"
#include "avi/AviErrors.h"
#include "AviSave.h"
#include "avi/DecAVI.h"
#include "avi/DecWAV.h"
#include "OpsCommon.h"
#include "core/PathNames.h"
#include "core/Texts.h"
#include "io/FileIo.h"

namespace clipwerk::ops {

std::wstring CAviCutterOpe::OutputFor(const std::wstring& output, bool video, const std::wstring& input)
{
    return GetPathWithoutExt(output) + (video ? std::wstring(L".avi") : SoundExtension(input));
}

std::wstring CAviCutterOpe::SoundExtension(const std::wstring& input)
{
    media::CDecWAV reader;
    const std::wstring extension = reader.Open(input) == 0 ? SoundFileExtension(reader) : L".wav";
    reader.Close();
    return extension;
}

int CAviCutterOpe::Run(const std::wstring& input, const std::wstring& output, bool video)
{
    if (NamesAnInput(output, {input})) {
        return media::kSaveFailed;
    }
    m_host.StartRun();
    media::CAVIStream table;
    table.ResetStreamTable();
    int code = 0;
    std::wstring detail;
    if (video) {
        media::CDecAVI reader;
        code = reader.Open(input);
        if (code == 0) {
            table.SetStream(0, reader.GetVideoStream());
            table.SetVideoCopyOptions(0, *reader.GetVideoStreamInfo());
            code = SaveStreamsThroughTemp(m_host, table, 1, output, L".avi");
        } else {
            detail = io::ForDisplay(input);
        }
        reader.Close();
    } else {
        media::CDecWAV reader;
        code = reader.Open(input);
        // Raw AAC becomes an ADTS file, everything else a WAV file; the output's name says
        // which, or nothing is written: an AAC stream under ".wav" would be taken for a WAV
        // file that nothing decodes.
        const std::wstring fitting = code == 0 ? SoundFileExtension(reader) : std::wstring();
        if (code != 0) {
            detail = io::ForDisplay(input);
        } else {
            code = CheckAdtsSound(reader, input, detail);
        }
        if (code == 0 && GetExtensionOf(output) != fitting) {
            code = kSoundNameDoesNotFit;
            detail = io::ForDisplay(output) + L"\n" +
                     PickText(L"この音声は " + fitting + L" のファイルになります。出力ファイル名の拡張子を " + fitting +
                                  L" にしてください。",
                              L"This sound is written as a " + fitting + L" file: give the output name the extension " +
                                  fitting + L".");
        }
        if (code == 0) {
            table.SetStream(0, reader.GetAudioStream());
            table.SetAudioCopyOptions(0, reader.GetAudioStream(), *reader.GetAudioStreamInfo());
            code = SaveStreamsThroughTemp(m_host, table, 1, output, fitting);
        }
        reader.Close();
    }
    m_host.ShowError(detail, code);
    m_host.FinishRun();
    return code;
}

} // namespace clipwerk::ops
