#pragma once

#include "avi/AVIStream.h"
#include "core/OpeHost.h"

#include <string>

namespace clipwerk::ops {

// Saves the first count streams of table as output, as WAV data when extension is ".wav",
// ADTS AAC when it is ".aac", else AVI data, whatever output's own extension. The writer
// works in a hidden temporary file beside output and moves it onto output at the end: after
// a normal end and after a stop (6006) the output holds what was saved; after a failure
// (103) nothing is left under either name and a file that was at output stays as it was. Progress goes to the host, capped at 99; the
// host's idle flag stops the save.
int SaveStreamsThroughTemp(COpeHost& host, media::CAVIStream& table, int count, const std::wstring& output,
                           const std::wstring& extension);

} // namespace clipwerk::ops
