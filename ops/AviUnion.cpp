#include "AviUnion.h"

#include "avi/AviErrors.h"
#include "AviSave.h"
#include "avi/DecAVI.h"
#include "avi/DecWAV.h"
#include "OpsCommon.h"
#include "io/FileIo.h"

namespace clipwerk::ops {

int CAviCreatorOpe::Run(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output)
{
    if (NamesAnInput(output, {videoInput, soundInput})) {
        return media::kSaveFailed;
    }
    m_host.StartRun();
    media::CAVIStream table;
    table.ResetStreamTable();
    media::CDecAVI video;
    media::CDecWAV sound;
    int code = video.Open(videoInput);
    std::wstring detail = code != 0 ? io::ForDisplay(videoInput) : std::wstring();
    if (code == 0) {
        code = sound.Open(soundInput);
        detail = code != 0 ? io::ForDisplay(soundInput) : std::wstring();
    }
    if (code == 0) {
        // Both streams whole, from their first to their last sample.
        table.SetStream(0, video.GetVideoStream());
        table.SetVideoCopyOptions(0, *video.GetVideoStreamInfo());
        table.SetStream(1, sound.GetAudioStream());
        table.SetAudioCopyOptions(1, sound.GetAudioStream(), *sound.GetAudioStreamInfo());
        code = SaveStreamsThroughTemp(m_host, table, 2, output, L".avi");
    }
    video.Close();
    sound.Close();
    m_host.ShowError(detail, code);
    m_host.FinishRun();
    return code;
}

} // namespace clipwerk::ops
