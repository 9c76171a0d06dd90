#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small pieces every operation family shares: safe progress ratios and the refusal of an
// output that names an input. (Outputs themselves are written through io::CFileWriter.)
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

// True when an existing entry at path may be replaced by an output: a regular file, or a
// symbolic link to a regular file (replaced as a link). Devices, FIFOs, sockets and
// folders may not, nor links to them or to nothing.
bool IsReplaceableOutput(const std::wstring& path);

// True when the path names an existing file or other directory entry.
bool PathExists(const std::wstring& path);


} // namespace clipwerk::ops
