// Open + SaveAs of one FLV file through the public interface, with a progress callback
// as the program uses it; prints the wall time in seconds.
#include "flv/include/Tagloom.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {
class Progress : public CFlvProcess {
public:
    bool OnProgress(int index, int count) override
    {
        last = index * 100 / (count > 0 ? count : 1);
        return false;
    }
    int last = 0;
};

std::wstring Wide(const char* s)
{
    // Bench paths are ASCII.
    return std::wstring(s, s + std::char_traits<char>::length(s));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.flv OUT.flv\n", argv[0]);
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    CFlvFile file;
    int rc = file.Open(Wide(argv[1]));
    Progress progress;
    if (rc == 0) {
        rc = file.SaveAs(Wide(argv[2]), &progress);
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
        std::fprintf(stderr, "failed with %d\n", rc);
        return 1;
    }
    std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
    return 0;
}
