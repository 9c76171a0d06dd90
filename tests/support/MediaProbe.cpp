#include "MediaProbe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

CommandResult Run(const std::vector<std::string>& argv)
{
    CommandResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }

    // Both pipes are drained together so that a chatty stderr cannot block the child.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<Packet> Packets(const std::filesystem::path& file)
{
    const CommandResult r =
        Run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
    std::vector<Packet> packets;
    if (r.exitCode != 0) {
        return packets;
    }
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        Packet p;
        // A packet with side data (new extradata at a join's seam) goes on ", S=…" after
        // its hash: the hash is 32 hex digits.
        char md5[33] = {};
        if (std::sscanf(line.c_str(), "%d , %lld , %lld , %lld , %lld , %32[0-9a-f]", &p.stream, &p.dts, &p.pts,
                        &p.duration, &p.size, md5) == 6) {
            p.md5 = md5;
            packets.push_back(p);
        }
    }
    return packets;
}

std::vector<std::string> PacketHashes(const std::filesystem::path& file, int stream)
{
    std::vector<std::string> hashes;
    for (const Packet& p : Packets(file)) {
        if (p.stream == stream) {
            hashes.push_back(p.md5);
        }
    }
    return hashes;
}

std::vector<std::string> PacketHashesOfType(const std::filesystem::path& file, char type)
{
    const std::string selector = std::string(1, type) + ":0";
    const std::string index = ProbeValue(file, "stream=index", selector);
    if (index.empty()) {
        return {};
    }
    return PacketHashes(file, std::stoi(index));
}

std::vector<std::string> DecodedHashes(const std::filesystem::path& file, char type, const std::string& pixelFormat)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map",
                                     std::string("0:") + type + ":0", "-f", "framemd5"};
    if (!pixelFormat.empty()) {
        argv.insert(argv.end(), {"-pix_fmt", pixelFormat});
    }
    argv.push_back("-");
    const auto r = Run(argv);
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(line.substr(line.rfind(',') + 1));
        }
    }
    return hashes;
}

CommandResult ProbeErrors(const std::filesystem::path& file)
{
    return Run({"ffprobe", "-v", "error", file.string()});
}

CommandResult DecodeErrors(const std::filesystem::path& file)
{
    return Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
}

std::string ProbeValue(const std::filesystem::path& file, const std::string& entry,
                       const std::string& streamSelector)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!streamSelector.empty()) {
        argv.insert(argv.end(), {"-select_streams", streamSelector});
    }
    argv.insert(argv.end(), {"-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    const CommandResult r = Run(argv);
    std::string value = r.out.substr(0, r.out.find('\n'));
    return value;
}

std::filesystem::path Fixture(const std::string& relative)
{
    return std::filesystem::path(CLIPWERK_TEST_DATA) / relative;
}

std::filesystem::path TempDir(const std::string& name)
{
    // ctest runs every case in a process of its own, many at once: cases that share a name
    // must not share (and wipe) one folder.
    const std::filesystem::path dir =
        std::filesystem::path(CLIPWERK_TEST_TMP) / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string PlayProblems(const std::filesystem::path& file)
{
    const CommandResult probe = ProbeErrors(file);
    if (probe.exitCode != 0 || !probe.err.empty()) {
        return "ffprobe: " + probe.err;
    }
    const CommandResult decode = DecodeErrors(file);
    return decode.err.empty() ? "" : "decode: " + decode.err;
}

std::vector<std::filesystem::path> NumberedOutputs(const std::filesystem::path& dir, const std::string& base,
                                                   const std::string& ext)
{
    std::vector<std::filesystem::path> outputs;
    for (int k = 1;; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", k);
        const std::filesystem::path name = dir / (base + number + ext);
        if (!std::filesystem::exists(name)) {
            return outputs;
        }
        outputs.push_back(name);
    }
}

std::vector<std::filesystem::path> TempFilesBeside(const std::filesystem::path& output)
{
    std::vector<std::filesystem::path> found;
    std::string prefix = ".";   // appended piecewise: GCC 12 warns falsely on "." + string
    prefix += output.filename().string();
    prefix += ".clipwerk-";
    std::error_code ec;
    const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

} // namespace testsupport
