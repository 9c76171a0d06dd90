#include "AviSplit.h"

#include "avi/AviErrors.h"
#include "AviSave.h"
#include "avi/DecAVI.h"
#include "avi/DecWAV.h"
#include "OpsCommon.h"
#include "core/PathNames.h"

namespace clipwerk::ops {

std::wstring CAviCutterOpe::OutputFor(const std::wstring& output, bool video)
{
    return GetPathWithoutExt(output) + (video ? L".avi" : L".wav");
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
    if (video) {
        media::CDecAVI reader;
        code = reader.Open(input);
        if (code == 0) {
            table.SetStream(0, reader.GetVideoStream());
            table.SetVideoCopyOptions(0, *reader.GetVideoStreamInfo());
            code = SaveStreamsThroughTemp(m_host, table, 1, output, L".avi");
        }
        reader.Close();
    } else {
        media::CDecWAV reader;
        code = reader.Open(input);
        if (code == 0) {
            table.SetStream(0, reader.GetAudioStream());
            table.SetAudioCopyOptions(0, reader.GetAudioStream(), *reader.GetAudioStreamInfo());
            code = SaveStreamsThroughTemp(m_host, table, 1, output, L".wav");
        }
        reader.Close();
    }
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    return code;
}

} // namespace clipwerk::ops
