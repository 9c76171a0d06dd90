// clipwerk-picture: the picture command of clipwerk-cli, which starts it with its own
// command line ("clipwerk-cli picture FILE --at TIME [--key] -o OUT.png").
#include "CliArgs.h"
#include "Commands.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    clipwerk::cli::CCliArgs args;
    const auto parsed = clipwerk::cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), args);
    if (parsed.status != clipwerk::cli::ParseStatus::Ok || args.format != "picture") {
        std::fprintf(stderr, "clipwerk-cli: %s\nusage: clipwerk-cli picture FILE --at TIME [--key] -o OUT.png\n",
                     parsed.message.empty() ? "picture takes FILE --at TIME [--key] -o OUT.png" : parsed.message.c_str());
        return 2;
    }
    return clipwerk::cli::RunPicture(args);
}
