// Opens the fuzz bytes as an AVI or WAV file and reads every stream's samples, formats and
// key frames; small inputs are also saved through the whole-stream save.
#include "tests/support/FuzzOutputFolder.h"
#include "avifile/AviFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace clipwerk::avifile;

namespace {

void ReadStream(const PAVISTREAM& s, std::vector<uint8_t>& buffer)
{
    AVISTREAMINFO info;
    AVIStreamInfo(s, info);
    std::vector<uint8_t> format;
    AVIStreamReadFormat(s, 0, format);
    WAVEFORMATEX wf;
    BITMAPINFOHEADER bih;
    ParseWaveFormat(format.data(), format.size(), wf);
    ParseBitmapInfoHeader(format.data(), format.size(), bih);

    const int64_t start = AVIStreamStart(s);
    const int64_t end = AVIStreamEnd(s);
    int reads = 0;
    for (int64_t pos = start; pos < end && reads < 20000; ++reads) {
        int64_t bytes = 0;
        int64_t samples = 0;
        if (AVIStreamRead(s, pos, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != AVIERR_OK || samples <= 0) {
            break;
        }
        buffer.resize(static_cast<size_t>(bytes) + 1);
        if (AVIStreamRead(s, pos, AVISTREAMREAD_CONVENIENT, buffer.data(), static_cast<int64_t>(buffer.size()), &bytes,
                          &samples) != AVIERR_OK ||
            samples <= 0) {
            break;
        }
        AVIStreamFindSample(s, pos, FIND_KEY | FIND_PREV);
        pos += samples;
    }
    // Counted reads across chunks and reads outside the stream.
    buffer.resize(4096);
    int64_t bytes = 0;
    int64_t samples = 0;
    AVIStreamRead(s, start, 1000, buffer.data(), 4096, &bytes, &samples);
    AVIStreamRead(s, end, AVISTREAMREAD_CONVENIENT, buffer.data(), 4096, &bytes, &samples);
    AVIStreamRead(s, start - 1, 3, nullptr, 0, &bytes, &samples);
    AVIStreamFindSample(s, end + 5, FIND_KEY | FIND_PREV);
    AVIStreamFindSample(s, start, FIND_KEY | FIND_NEXT);
    AVIStreamFindSample(s, end, FIND_ANY | FIND_PREV);
}

int MemoryFile(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("avifile-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int in = MemoryFile(data, size);
    if (in < 0) {
        return 0;
    }
    PAVIFILE file;
    if (AVIFileOpen(file, L"/proc/self/fd/" + std::to_wstring(in), OF_SHARE_DENY_NONE) == AVIERR_OK) {
        AVIFILEINFO info;
        AVIFileInfo(file, info);
        std::vector<PAVISTREAM> streams;
        std::vector<uint8_t> buffer;
        for (uint32_t i = 0; i < info.dwStreams; ++i) {
            PAVISTREAM s;
            if (AVIFileGetStream(file, s, 0, static_cast<int32_t>(i)) == AVIERR_OK) {
                ReadStream(s, buffer);
                streams.push_back(s);
            }
        }
        if (!streams.empty() && size < 64 * 1024) {
            // A real file in a folder of this process: outputs are written beside their name
            // and moved into place, which a descriptor path cannot take.
            static const testsupport::CFuzzOutputFolder outDir("avifile_fuzz_out");
            const std::string out = outDir.path + "/out.avi";
            const std::wstring path(out.begin(), out.end());
            AVISaveV(path, [](int) { return 0; }, static_cast<int>(streams.size()), streams.data(), nullptr);
            PAVIFILE copy;
            if (AVIFileOpen(copy, path, OF_READ) == AVIERR_OK) {
                PAVISTREAM s;
                if (AVIFileGetStream(copy, s, 0, 0) == AVIERR_OK) {
                    ReadStream(s, buffer);
                }
            }
            copy = PAVIFILE();
            std::remove(out.c_str());
        }
    }
    close(in);
    return 0;
}
