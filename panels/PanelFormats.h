#pragma once

#include "core/ColorRef.h"

#include <QString>

// Background colours and file-chooser filters of the operation panels. Filters are pairs
// of description and pattern, each part ended by '|'.
namespace clipwerk::panels {

constexpr ColorRef kAviColor = 0x8080FF;   // light red
constexpr ColorRef kWavColor = 0x80FFFF;   // light yellow
constexpr ColorRef kWmvColor = 0xBFFF80;   // light green
constexpr ColorRef kFlvColor = 0xFF8080;   // light blue
constexpr ColorRef kMp4Color = 0xFFC0E0;   // lavender

QString AviFilter();        // "AVI (*.AVI)|*.avi|"
QString WavFilter();        // "WAV (*.WAV)|*.wav|"
QString Mp3Filter();        // "MP3 (*.mp3)|*.mp3|"
QString AacFilter();        // "AAC (*.aac)|*.aac|"
QString FlvFilter();        // "FLV (*.FLV)|*.flv|"
QString WmvFilter();        // "WMV (*.WMV)|*.wmv|"
QString WmaFilter();        // "WMA (*.wma)|*.wma|"
QString Mp4Filter();        // MP4, M4V, M4A and MOV files
// Sound sources of the MP4 union: M4A first.
QString M4aAudioFilter();
// Sound sources of the AVI and WAV panels: WAV files or the sound of AVI files.
QString WavAudioFilter();
// Sound sources of the Windows Media union: WMA first.
QString WmaAudioFilter();
// Any Windows Media file: WMV first.
QString WindowsMediaFilter();

} // namespace clipwerk::panels
