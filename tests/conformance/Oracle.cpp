#include "Oracle.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace conformance {

namespace {
// A file's identity for the caches below: the same path rewritten is another file.
std::string CacheKey(const fs::path& file, const std::string& what)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto time = fs::last_write_time(file, ec).time_since_epoch().count();
    return what + "|" + file.string() + "|" + std::to_string(size) + "|" + std::to_string(time);
}

// The fixtures are probed by many checks of one test; each tool run costs a process start.
template <class T, class F>
const T& Cached(const fs::path& file, const std::string& what, F compute)
{
    static std::map<std::string, T> cache;
    const std::string key = CacheKey(file, what);
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.emplace(key, compute()).first;
    }
    return it->second;
}

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, sep)) {
        parts.push_back(part);
    }
    return parts;
}

std::map<int, char> StreamKinds(const fs::path& file)
{
    return Cached<std::map<int, char>>(file, "kinds", [&] {
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type", "-of",
                                     "csv=p=0", file.string()});
    std::map<int, char> kinds;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto parts = Split(line, ',');
        if (parts.size() >= 2 && !parts[1].empty()) {
            kinds[std::stoi(parts[0])] = parts[1][0];
        }
    }
    return kinds;
    });
}
} // namespace

std::vector<FilePacket> FilePackets(const fs::path& file)
{
    return Cached<std::vector<FilePacket>>(file, "packets", [&] {
    const auto kinds = StreamKinds(file);
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_data_hash", "MD5", "-show_entries",
                                     "packet=stream_index,pts,size,flags,data_hash", "-of", "csv=p=0", file.string()});
    std::vector<FilePacket> packets;
    // A packet with side data (new extradata at a join's seam) has its hash on a line of
    // its own, after the side data section: join them.
    std::string text = r.out;
    for (size_t at = text.find("\n,"); at != std::string::npos; at = text.find("\n,", at)) {
        text.erase(at, 1);
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto parts = Split(line, ',');
        if (parts.size() < 5) {
            continue;
        }

        FilePacket p;
        p.stream = std::stoi(parts[0]);
        const auto kind = kinds.find(p.stream);
        p.kind = kind == kinds.end() ? '?' : kind->second;
        p.pts = parts[1] == "N/A" ? -1 : std::stoll(parts[1]);
        p.size = parts[2] == "N/A" ? 0 : std::stoll(parts[2]);
        p.key = parts[3].find('K') != std::string::npos;
        const auto hash = line.find("MD5:");
        p.md5 = hash == std::string::npos ? parts[4] : line.substr(hash + 4, 32);
        packets.push_back(p);
    }
    return packets;
    });
}

std::vector<std::string> Hashes(const std::vector<FilePacket>& packets, char kind)
{
    std::vector<std::string> hashes;
    for (const auto& p : packets) {
        if (p.kind == kind) {
            hashes.push_back(p.md5);
        }
    }
    return hashes;
}

std::vector<std::string> HashesOf(const fs::path& file, char kind)
{
    // Packet hashes as ffmpeg's stream copy sees them.
    return Cached<std::vector<std::string>>(file, std::string("hashes") + kind,
                                            [&] { return testsupport::PacketHashesOfType(file, kind); });
}

std::string StreamBytes(const fs::path& file, char kind, int nth)
{
    return Cached<std::string>(file, std::string("bytes") + kind + std::to_string(nth), [&] {
    const std::string map = std::string("0:") + kind + ":" + std::to_string(nth);
    return testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", map, "-c", "copy",
                             "-f", "data", "-"})
        .out;
    });
}

int StreamCount(const fs::path& file, char kind)
{
    int n = 0;
    for (const auto& [index, k] : StreamKinds(file)) {
        n += k == kind ? 1 : 0;
    }
    return n;
}

testsupport::CommandResult RunCli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {CLIPWERK_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

std::vector<std::string> Concat(const std::vector<std::vector<std::string>>& lists)
{
    std::vector<std::string> all;
    for (const auto& list : lists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

std::string CleanOutputProblems(const fs::path& file)
{
    if (!fs::exists(file)) {
        return "no output";
    }
    const auto probe = testsupport::ProbeErrors(file);
    if (probe.exitCode != 0 || !probe.err.empty()) {
        return "ffprobe: " + probe.err;
    }
    const auto decode = testsupport::DecodeErrors(file);
    if (decode.exitCode != 0 || !decode.err.empty()) {
        return "decode: " + decode.err;
    }
    std::map<int, long long> last;
    for (const auto& p : testsupport::Packets(file)) {
        const auto it = last.find(p.stream);
        if (it != last.end() && p.dts <= it->second) {
            return "stream " + std::to_string(p.stream) + ": dts " + std::to_string(p.dts) + " after " +
                   std::to_string(it->second);
        }
        last[p.stream] = p.dts;
    }
    return {};
}

fs::path TruncatedCopy(const fs::path& source, const fs::path& dir, long long size)
{
    const fs::path copy = dir / ("truncated" + source.extension().string());
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::resize_file(copy, static_cast<uintmax_t>(size));
    return copy;
}

fs::path PatchedCopy(const fs::path& source, const fs::path& dir, long long offset, const std::string& bytes)
{
    const fs::path copy = dir / ("garbled" + source.extension().string());
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return copy;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long long FindInFile(const fs::path& file, const std::string& text)
{
    const auto pos = ReadAll(file).find(text);
    return pos == std::string::npos ? -1 : static_cast<long long>(pos);
}

double TimeBase(const fs::path& file, char kind)
{
    const std::string tb = testsupport::ProbeValue(file, "stream=time_base", std::string(1, kind) + ":0");
    const auto slash = tb.find('/');
    if (slash == std::string::npos) {
        return 0;
    }
    return std::stod(tb.substr(0, slash)) / std::stod(tb.substr(slash + 1));
}

void ExpectRunSucceeds(const RunCase& c, const std::string& area)
{
    Paths p;
    p.dir = testsupport::TempDir("conformance_" + area + "_" + c.name);
    p.out = p.dir / c.outName;
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
        if (a == "OUT") {
            a = p.out.string();
        }
    }
    args.push_back("--quiet");
    const auto r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (fs::exists(p.out)) {
        EXPECT_EQ(CleanOutputProblems(p.out), "");
    }
    c.check(p);
}

void ExpectRunFails(const ErrorCase& c, const std::string& area)
{
    const fs::path dir = testsupport::TempDir("conformance_" + area + "_err_" + c.name);
    auto args = c.args(dir);
    args.push_back("--quiet");
    const auto r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    char caption[32];
    std::snprintf(caption, sizeof caption, "No.%04d", c.code);   // "エラーNo." or "Error No."
    EXPECT_NE(r.err.find(caption), std::string::npos) << r.err;
    if (!c.named.empty()) {
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().stem().string().rfind("out", 0), 0u) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find(".clipwerk-"), std::string::npos) << entry.path();
    }
}

namespace {

// One part of a join of sound stored a frame per chunk, as ffmpeg reads it.
struct PartPackets {
    std::vector<FilePacket> video;
    std::vector<FilePacket> sound;
    double videoBase = 0;   // seconds per video pts unit
    double soundBase = 0;
    long long frames = 0;
};

PartPackets ReadPartPackets(const fs::path& file)
{
    PartPackets p;
    for (const FilePacket& packet : FilePackets(file)) {
        (packet.kind == 'v' ? p.video : p.sound).push_back(packet);
    }
    p.videoBase = TimeBase(file, 'v');
    p.soundBase = TimeBase(file, 'a');
    // Frames as the header counts them: ffmpeg passes over empty ones.
    if (p.videoBase > 0) {
        p.frames = std::stoll(testsupport::ProbeValue(file, "stream=nb_frames", "v:0"));
    }
    return p;
}

// A join repeats its parts: each file is read once.
const PartPackets& PacketsOf(const fs::path& file)
{
    return Cached<PartPackets>(file, "parts", [&] { return ReadPartPackets(file); });
}

} // namespace

double ExpectPartsInSync(const fs::path& out, const std::vector<fs::path>& parts)
{
    const PartPackets joined = ReadPartPackets(out);
    std::vector<std::string> pictures;
    size_t at = 0;
    double pictureStart = 0;
    double worst = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE("part " + std::to_string(k));
        const PartPackets& part = PacketsOf(parts[k]);
        for (const FilePacket& v : part.video) {
            pictures.push_back(v.md5);
        }
        const double pictureLength = static_cast<double>(part.frames) * part.videoBase;
        if (!part.sound.empty()) {
            // One sound frame: one pts unit where a chunk holds a frame; the step between
            // frames of sound stored as bytes.
            const double frame = part.sound.size() > 1 && part.sound[1].pts > part.sound[0].pts
                                     ? static_cast<double>(part.sound[1].pts - part.sound[0].pts) * part.soundBase
                                     : part.soundBase;
            const double first = part.sound[0].pts * part.soundBase;
            // (ffprobe gives no pts for H.264 in AVI; its first frame is frame 0.)
            const double lead = first - std::max<long long>(part.video[0].pts, 0) * part.videoBase;
            while (at < joined.sound.size() && joined.sound[at].md5 != part.sound[0].md5) {
                ++at;
            }
            if (at == joined.sound.size()) {
                ADD_FAILURE() << "the part's sound is missing";
                return 1e9;
            }
            const double offset = joined.sound[at].pts * joined.soundBase - (pictureStart + lead);
            EXPECT_LE(std::fabs(offset), std::min(frame, 0.040)) << "offset " << offset;
            worst = std::max(worst, std::fabs(offset));
            size_t kept = 0;
            while (kept < part.sound.size() && at < joined.sound.size() &&
                   joined.sound[at].md5 == part.sound[kept].md5) {
                ++kept;
                ++at;
            }
            if (k + 1 == parts.size()) {
                EXPECT_EQ(kept, part.sound.size());
            } else if (kept < part.sound.size()) {
                // in the output's time, where the part's sound starts offset late (or early)
                EXPECT_GE(part.sound[kept].pts * part.soundBase - first + lead + offset, pictureLength - frame / 2);
            }
        }
        pictureStart += pictureLength;
    }
    EXPECT_EQ(Hashes(FilePackets(out), 'v'), pictures);
    return worst;
}

void Put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void Put64(std::string& b, size_t at, uint64_t v)
{
    Put32(b, at, static_cast<uint32_t>(v));
    Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A 16-bit mono 22,050 Hz WAV file of dataBytes bytes of silence, written as its headers
// and a hole (a sparse file: nothing of the data takes disk space). rf64: an RF64 file with
// its sizes in a ds64 chunk; otherwise a RIFF file whose data size says 0xFFFFFFFF, as a
// writer that could not seek back leaves it.
fs::path SparseWav(const fs::path& path, uint64_t dataBytes, bool rf64)
{
    std::string h;
    h += rf64 ? "RF64" : "RIFF";
    h += std::string(4, '\xFF');
    h += "WAVE";
    if (rf64) {
        h += "ds64";
        h += std::string(4 + 28, '\0');
        Put32(h, h.size() - 32, 28);
    }
    const size_t fmt = h.size();
    h += "fmt " + std::string(4 + 16, '\0');
    Put32(h, fmt + 4, 16);
    Put32(h, fmt + 8, 0x00010001);      // PCM, 1 channel
    Put32(h, fmt + 12, 22050);
    Put32(h, fmt + 16, 44100);
    Put32(h, fmt + 20, 0x00100002);     // 2-byte blocks, 16 bits
    h += "data" + std::string(4, '\xFF');
    if (rf64) {
        Put64(h, 20, h.size() + dataBytes - 8);
        Put64(h, 28, dataBytes);
        Put64(h, 36, dataBytes / 2);
    }
    std::ofstream(path, std::ios::binary).write(h.data(), static_cast<std::streamsize>(h.size()));
    fs::resize_file(path, h.size() + dataBytes);
    return path;
}

std::vector<std::string> Pictures(const fs::path& file)
{
    std::vector<std::string> hashes = testsupport::DecodedHashes(file, 'v', "rgb24");
    EXPECT_FALSE(hashes.empty()) << file;
    return hashes;
}

} // namespace conformance
