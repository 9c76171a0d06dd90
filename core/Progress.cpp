#include "Progress.h"

#include "Texts.h"

#include <cmath>
#include <cwchar>

namespace clipwerk {

namespace {

// Truncation towards zero into the unsigned 32-bit range, modulo 2^32 like the tick
// arithmetic; not-a-number and infinities count as 0.
uint32_t TruncateToU32(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

} // namespace

std::wstring FormatHms(double seconds)
{
    const uint32_t s = TruncateToU32(seconds);
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%02u:%02u:%02u", s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

std::wstring FormatTimeOfFile(double seconds)
{
    const uint32_t s = seconds > 0.0 ? TruncateToU32(seconds) : 0;
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%u:%02u:%02u", s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

int ProgressPosition(double percent)
{
    if (!(percent > 0.0)) {
        return 0;   // also not-a-number
    }
    const double position = std::trunc(percent + 0.5);
    return position >= 99.0 ? 99 : static_cast<int>(position);
}

uint32_t RemainingSeconds(double elapsedSeconds, double percent)
{
    if (!(percent > 0.0) || percent >= 100.0) {
        return 0;
    }
    return TruncateToU32(elapsedSeconds * (100.0 - percent) / percent);
}

CProgressLine FormatProgress(double percent, uint32_t totalMs)
{
    CProgressLine line;
    line.position = ProgressPosition(percent);
    const double elapsed = static_cast<double>(totalMs) / 1000.0;
    const std::wstring remaining = FormatHms(RemainingSeconds(elapsed, percent));
    wchar_t head[16];
    std::swprintf(head, sizeof head / sizeof head[0], L"%d %% (", line.position);
    line.text = head + FormatHms(elapsed) + LoadTextPair(ids::kTimeSeparator) + remaining + L")";
    return line;
}

} // namespace clipwerk
