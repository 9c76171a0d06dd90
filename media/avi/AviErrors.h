#pragma once

#include <cstdint>

// Result codes of the AVI/WAV media layer (0 = success); their texts are in the error
// catalogue.
namespace clipwerk::media {

inline constexpr int32_t kSaveFailed = 103;          // whole-stream save failed
inline constexpr int32_t kNoMemory = 501;
inline constexpr int32_t kFileOpenFailed = 1002;
inline constexpr int32_t kFileInfoFailed = 1003;
inline constexpr int32_t kStreamGetFailed = 1004;
inline constexpr int32_t kStreamInfoFailed = 1005;
inline constexpr int32_t kNoVideoStream = 1006;
inline constexpr int32_t kStreamReadFailed = 1007;
inline constexpr int32_t kFormatReadFailed = 1009;
inline constexpr int32_t kNoAudioStream = 1201;
inline constexpr int32_t kCannotCreateFile = 2001;
inline constexpr int32_t kStreamCreateFailed = 2003;
inline constexpr int32_t kFormatRefused = 2005;
inline constexpr int32_t kStreamWriteFailed = 2006;
inline constexpr int32_t kAudioCopyDiscontinued = 2107;
inline constexpr int32_t kSaveStopped = 6006;        // the save's callback asked to stop

// The codes of an input that cannot be opened or read: their messages name the input.
inline bool IsReadError(int32_t code)
{
    return (code >= kFileOpenFailed && code <= kFormatReadFailed) || code == kNoAudioStream;
}

} // namespace clipwerk::media
