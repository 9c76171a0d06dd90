#pragma once

#include "AVIStream.h"
#include "OpeHost.h"

#include <string>

namespace clipwerk::ops {

// Saves the first count streams of table into a temporary file beside output (extension
// ".avi" or ".wav" chooses the kind) and then moves it onto output: after a normal end and
// after a stop (6006) the output holds what was saved; after a failure (103) nothing is
// left under either name. Progress goes to the host, capped at 99; the host's idle flag
// stops the save.
int SaveStreamsThroughTemp(COpeHost& host, media::CAVIStream& table, int count, const std::wstring& output,
                           const std::wstring& extension);

} // namespace clipwerk::ops
