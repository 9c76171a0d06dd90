#include "ModulePath.h"

#include "io/FileIo.h"

#include <filesystem>
#include <system_error>

namespace clipwerk::win {

std::wstring GetModulePath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return io::Utf8ToWide(path.string());
}

std::wstring GetModuleFolder()
{
    const std::wstring path = GetModulePath();
    const auto slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        return {};
    }
    return path.substr(0, slash + 1);
}

} // namespace clipwerk::win
