#include "OpsCommon.h"

#include "io/FileIo.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace clipwerk::ops {

namespace {
int64_t TruncSeconds(double v)
{
    return v < 9.0e18 ? static_cast<int64_t>(v) : INT64_MAX;
}
} // namespace

double CFieldTime::Seconds() const
{
    return hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0;
}

CFieldTime CFieldTime::FromSeconds(double t)
{
    CFieldTime f;
    if (!(t > 0) || !std::isfinite(t)) {
        return f;
    }
    const int64_t s = TruncSeconds(t);
    f.hours = static_cast<int32_t>(std::min<int64_t>(s / 3600, INT32_MAX));
    f.minutes = static_cast<int32_t>((s % 3600) / 60);
    f.seconds = static_cast<int32_t>(s % 60);
    f.milliseconds = static_cast<int32_t>(TruncSeconds(t * 1000.0) % 1000);
    return f;
}


double Percent(double part, double whole)
{
    if (!(whole > 0.0)) {
        return 0.0;
    }
    const double value = part * 100.0 / whole;
    return std::isfinite(value) ? value : 0.0;
}

bool NamesAnInput(const std::wstring& output, const std::vector<std::wstring>& inputs)
{
    for (const auto& input : inputs) {
        if (io::SameFile(output, input)) {
            return true;
        }
    }
    return false;
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st {};
    return !path.empty() && stat(io::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsReplaceableOutput(const std::wstring& path)
{
    return PathExists(path) && io::MayReplaceOutput(path);
}

bool PathExists(const std::wstring& path)
{
    struct stat st {};
    return !path.empty() && lstat(io::WideToUtf8(path).c_str(), &st) == 0;
}

} // namespace clipwerk::ops
