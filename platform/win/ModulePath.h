#pragma once

#include <string>

namespace clipwerk::win {

// Full path of the running program file; empty when it cannot be found.
std::wstring GetModulePath();
// Folder of the running program, ending with '/'; empty when it cannot be found.
std::wstring GetModuleFolder();

} // namespace clipwerk::win
