#include "PanelFormats.h"

#include "core/Texts.h"

namespace clipwerk::panels {
namespace {
QString Pick(const wchar_t* japanese, const wchar_t* english)
{
    return QString::fromStdWString(PickText(japanese, english));
}
} // namespace

QString AviFilter() { return QStringLiteral("AVI (*.AVI)|*.avi|"); }
QString WavFilter() { return QStringLiteral("WAV (*.WAV)|*.wav|"); }
QString Mp3Filter() { return QStringLiteral("MP3 (*.mp3)|*.mp3|"); }
QString AacFilter() { return QStringLiteral("AAC (*.aac)|*.aac|"); }
QString FlvFilter() { return QStringLiteral("FLV (*.FLV)|*.flv|"); }
QString WmvFilter() { return QStringLiteral("WMV (*.WMV)|*.wmv|"); }
QString WmaFilter() { return QStringLiteral("WMA (*.wma)|*.wma|"); }
QString Mp4Filter() { return QStringLiteral("MP4/MOV (*.mp4;*.m4v;*.m4a;*.mov)|*.mp4; *.m4v; *.m4a; *.mov|"); }

QString M4aAudioFilter()
{
    return Pick(L"音声ソースM4Aファイル  (*.m4a;*.mp4;*.mov)|*.m4a; *.mp4; *.mov|",
                L"M4A-Audio  (*.m4a;*.mp4;*.mov)|*.m4a; *.mp4; *.mov|");
}

QString WavAudioFilter()
{
    return Pick(L"音声ソースWAVファイル  (*.wav;*.avi)|*.wav; *.avi|",
                L"WAV-Audio  (*.wav;*.avi)|*.wav; *.avi|") +
           WavFilter() + AviFilter();
}

namespace {
QString WmaPick()
{
    return Pick(L"音声ソースWMAファイル  (*.wma;*.wmv)|*.wma; *.wmv|",
                L"WMA-Audio  (*.wma;*.wmv)|*.wma; *.wmv|");
}
} // namespace

QString WmaAudioFilter() { return WmaPick() + WmaFilter() + WmvFilter(); }
QString WindowsMediaFilter() { return WmaPick() + WmvFilter() + WmaFilter(); }

} // namespace clipwerk::panels
