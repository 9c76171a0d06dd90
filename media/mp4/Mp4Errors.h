#pragma once

// The codes of the MP4/MOV reader, writer and operations (texts in the error catalogue).
namespace clipwerk::mp4 {

inline constexpr int kMp4CannotOpen = 10001;        // the file cannot be opened or read
inline constexpr int kMp4NotMovie = 10002;          // no ISO base media file (no moov, not a box layout)
inline constexpr int kMp4BoxDamaged = 10003;        // a box's size runs past its parent or the file
inline constexpr int kMp4TablesDamaged = 10004;     // sample tables that disagree with each other
inline constexpr int kMp4SamplesPastEnd = 10005;    // samples point past the end: a cut-off file
inline constexpr int kMp4NoVideo = 10006;           // the operation needs a video track
inline constexpr int kMp4NoSound = 10007;           // the operation needs a sound track
inline constexpr int kMp4CannotCreate = 10008;      // the output file cannot be made
inline constexpr int kMp4WriteFailed = 10009;       // writing the output failed
inline constexpr int kMp4ReadFailed = 10010;        // a sample could not be read while copying
inline constexpr int kMp4Unsupported = 10011;       // a layout we do not take (encrypted, too large)
inline constexpr int kMp4NoTracks = 10012;          // a movie without any sample
inline constexpr int kMp4Stopped = 10013;           // the user stopped the opening

} // namespace clipwerk::mp4
