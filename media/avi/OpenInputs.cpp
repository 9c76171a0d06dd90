#include "OpenInputs.h"

#include "io/FileIo.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace clipwerk::media {

namespace {
// Readers live on the user-interface thread, but the Windows Media workers open files
// too, so the list is guarded.
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
std::vector<std::wstring>& Inputs()
{
    static std::vector<std::wstring> inputs;
    return inputs;
}
} // namespace

void RegisterOpenInput(const std::wstring& path)
{
    std::lock_guard guard(Lock());
    Inputs().push_back(path);
}

void UnregisterOpenInput(const std::wstring& path)
{
    std::lock_guard guard(Lock());
    auto& inputs = Inputs();
    const auto it = std::find(inputs.begin(), inputs.end(), path);
    if (it != inputs.end()) {
        inputs.erase(it);
    }
}

bool IsOpenInput(const std::wstring& path)
{
    std::lock_guard guard(Lock());
    for (const auto& input : Inputs()) {
        if (input == path || io::SameFile(input, path)) {
            return true;
        }
    }
    return false;
}

} // namespace clipwerk::media
