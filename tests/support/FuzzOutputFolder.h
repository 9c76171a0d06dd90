#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// A folder of this fuzz process for the outputs it writes, removed when the program ends, so
// runs leave nothing behind. Outputs are written beside their name and moved into place, which
// a device such as /dev/null refuses, so a fuzz target needs real files for the writers to run.
struct CFuzzOutputFolder {
    explicit CFuzzOutputFolder(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        made = mkdtemp(pattern.data()) != nullptr;
        path = made ? pattern : "/tmp";
    }
    ~CFuzzOutputFolder()
    {
        if (made) {
            rmdir(path.c_str());
        }
    }
    CFuzzOutputFolder(const CFuzzOutputFolder&) = delete;
    CFuzzOutputFolder& operator=(const CFuzzOutputFolder&) = delete;
    std::string path;
    bool made = false;
};

} // namespace testsupport
