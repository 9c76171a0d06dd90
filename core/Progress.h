#pragma once

#include <cstdint>
#include <string>

// The progress display of a running operation, as pure functions so that the window's
// status line and the command line print the same text.
namespace clipwerk {

// The progress display is updated at most this often.
constexpr uint32_t kProgressIntervalMs = 500;

// The status line when a run starts and after a normal end.
inline const wchar_t kStatusAtStart[] = L"  0 %";
inline const wchar_t kStatusAtEnd[] = L"100 %";

// "%02d:%02d:%02d" of the seconds truncated to an unsigned 32-bit value; hours are not
// limited to two digits (360000 s → 100:00:00).
std::wstring FormatHms(double seconds);

// "H:MM:SS" of the seconds truncated, hours not padded (754 s → 0:12:34): a point in a file.
std::wstring FormatTimeOfFile(double seconds);

// The bar position: percent + 0.5 truncated, at most 99 (only the end of a run shows 100),
// at least 0.
int ProgressPosition(double percent);

// elapsed × (100 − percent) / percent, truncated; 0 when percent is not above 0.
uint32_t RemainingSeconds(double elapsedSeconds, double percent);

struct CProgressLine {
    int position = 0;
    std::wstring text;   // "42 % (00:01:05/00:01:30)"
};

// The bar position and status text for percent (0 to 100) after totalMs of work.
CProgressLine FormatProgress(double percent, uint32_t totalMs);

} // namespace clipwerk
