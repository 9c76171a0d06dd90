#pragma once

#include <string>

// The files that readers of this process have open, so that no writer ever creates (or
// first deletes) an output that is one of them.
namespace clipwerk::media {

void RegisterOpenInput(const std::wstring& path);
void UnregisterOpenInput(const std::wstring& path);
// True when path names the same file as an open input (also through another spelling).
bool IsOpenInput(const std::wstring& path);

} // namespace clipwerk::media
