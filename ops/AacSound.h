#pragma once

#include <string>

namespace clipwerk::media {
class CAudioFormatBlock;
class CDecAVIAudio;
} // namespace clipwerk::media

// Raw AAC sound of AVI files. A WAV file cannot carry it (no decoder finds the frames'
// set-up there): the sound separation writes it as an ADTS ".aac" file, and the WAV
// operations refuse it.
namespace clipwerk::ops {

// The sound separation's output name does not say the format it writes (".aac" for AAC,
// ".wav" for everything else).
inline constexpr int kSoundNameDoesNotFit = 1375;
// A WAV operation's input holds raw AAC sound.
inline constexpr int kAacCannotBeWav = 1376;
// Raw AAC whose set-up (or storage) no ADTS header can describe.
inline constexpr int kAacCannotBeAdts = 1377;

// Whether format is raw AAC (null: no).
bool IsRawAac(const media::CAudioFormatBlock* format);

// What the sound separation writes for a reader's sound: ".aac" for raw AAC, else ".wav".
std::wstring SoundFileExtension(const media::CDecAVIAudio& reader);

// kAacCannotBeWav, with the file named in detail, when the reader's sound is raw AAC; else 0.
int RefuseAacInWav(const media::CDecAVIAudio& reader, const std::wstring& input, std::wstring& detail);

// 0 when the reader's raw AAC can be written as ADTS: one frame per chunk, and an
// AudioSpecificConfig an ADTS header can carry. Else kAacCannotBeAdts, the file in detail.
int CheckAdtsSound(const media::CDecAVIAudio& reader, const std::wstring& input, std::wstring& detail);

} // namespace clipwerk::ops
