#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small pieces every operation family shares: safe progress ratios, the refusal of an
// output that names an input, and the temporary file that whole-stream saves write first.
namespace clipwerk::ops {

// The eight time fields of an extraction panel, as one start or end.
struct CFieldTime {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;

    // hours × 3600 + minutes × 60 + seconds + milliseconds ÷ 1000
    double Seconds() const;
    // The fields of a time in seconds, every step truncated toward zero.
    static CFieldTime FromSeconds(double t);
};


// part × 100 ÷ whole; 0 when whole is not positive (a one-frame file, an empty range) or
// the quotient is not a number, so a degenerate range never shows a garbage percentage.
double Percent(double part, double whole);

// True when output names the same file as one of the inputs (also through links).
bool NamesAnInput(const std::wstring& output, const std::vector<std::wstring>& inputs);

// True when the path names a regular file (after links). Readers open files in blocking
// mode, and opening a named pipe without a writer would wait for ever.
bool IsRegularFile(const std::wstring& path);

// True when the path names an existing file or other directory entry.
bool PathExists(const std::wstring& path);

// Deletes the file if present; errors are ignored (the path may never have been written).
void RemoveFile(const std::wstring& path);

// A new, empty file with a unique name beside output, ending in extension (".avi"), made
// with exclusive creation so no earlier file is ever taken over. Empty on failure.
std::wstring CreateTempBeside(const std::wstring& output, const std::wstring& extension);

// Moves temp onto output (replacing it). False when the rename fails; temp is then gone
// as well, so no half-written file is left under any name.
bool MoveTempOnto(const std::wstring& temp, const std::wstring& output);

} // namespace clipwerk::ops
