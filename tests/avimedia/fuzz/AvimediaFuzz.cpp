// Damaged settings files, RIFF files and audio format blocks: whatever the bytes, the
// readers answer with a value or an error, never a crash, a hang or a read past the input.
// The first byte chooses what the rest is fed to.
#include "acm/Acm.h"
#include "io/Endian.h"
#include "io/FileIo.h"
#include "win/IniFile.h"
#include "mmio/MmioApi.h"
#include "win/Registry.h"
#include "avi/WaveFileACM.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace clipwerk;

namespace {

std::wstring TempPath(const char* name)
{
    return io::Utf8ToWide(std::string("/tmp/clipwerk_fuzz_") + std::to_string(getpid()) + "_" + name);
}

bool WriteTemp(const std::wstring& path, const uint8_t* data, size_t size)
{
    io::CFileWriter writer;
    return writer.Create(path) == 0 && writer.Write(data, size) && writer.Close() == 0;
}

// Every chunk of the file, into lists and forms, up to a small depth.
void WalkChunks(mmio::CMmioFile& file, const mmio::MMCKINFO* parent, int depth)
{
    for (int i = 0; i < 10000; ++i) {
        mmio::MMCKINFO chunk;
        if (mmio::mmioDescend(file, chunk, parent, 0) != 0) {
            return;
        }
        if (depth < 4 && (chunk.ckid == io::FourCC("RIFF") || chunk.ckid == io::FourCC("LIST"))) {
            WalkChunks(file, &chunk, depth + 1);
        }
        if (mmio::mmioAscend(file, chunk, 0) != 0) {
            return;
        }
    }
}

void FormatBlock(const uint8_t* data, size_t size)
{
    uint8_t pcm[acm::kWaveFormatSize] = {1, 0};
    if (acm::acmFormatSuggest(data, size, pcm, sizeof pcm, acm::ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
        return;
    }
    acm::HACMSTREAM stream;
    if (acm::acmStreamOpen(stream, pcm, sizeof pcm, data, size, 0) != 0) {
        return;
    }
    for (uint64_t bytes : {uint64_t{0}, uint64_t{1}, uint64_t{4095}, uint64_t{1} << 40, ~uint64_t{0} >> 1}) {
        uint64_t out = 0;
        acm::acmStreamSize(*stream, bytes, out, acm::ACM_STREAMSIZEF_DESTINATION);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    if (mode == 0) {
        FormatBlock(data, size);
        media::CWaveFileACM writer;
        writer.SetFormat(data, size); // refusal or acceptance; Create is not reached here
        return 0;
    }
    const std::wstring path = TempPath("input");
    if (!WriteTemp(path, data, size)) {
        return 0;
    }
    if (mode == 1) {
        win::GetPrivateProfileString(L"SAVE", L"RegPos", L"Olvaris", path);
    } else if (mode == 2) {
        // The settings store reads <XDG_CONFIG_HOME>/<name>/registry.ini.
        const std::wstring root = TempPath("config");
        setenv("XDG_CONFIG_HOME", io::WideToUtf8(root).c_str(), 1);
        const std::wstring folder = root + L"/Fuzz";
        std::error_code error;
        std::filesystem::create_directories(io::WideToUtf8(folder), error);
        std::rename(io::WideToUtf8(path).c_str(), io::WideToUtf8(folder + L"/registry.ini").c_str());
        win::CRegKey key;
        if (key.Open(L"Software\\Fuzz\\AviVideoSettings")) {
            uint32_t type = 0;
            std::vector<uint8_t> value;
            key.QueryValue(L"handler", type, value);
            key.QueryValue(L"AviCodec", type, value);
        }
    } else {
        if (auto file = mmio::mmioOpen(path, mmio::MMIO_READ)) {
            WalkChunks(*file, nullptr, 0);
        }
    }
    std::remove(io::WideToUtf8(path).c_str());
    return 0;
}
