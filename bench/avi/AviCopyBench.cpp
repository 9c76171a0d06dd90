// Copies every frame and then the whole audio of an AVI file into a new AVI file through
// the media layer's reader and writer, the way the copy operations do, and prints the time.
#include "avi/DecAVIAudio.h"
#include "avi/EncAVIAudio.h"
#include "io/FileIo.h"

#include <chrono>
#include <cstdio>

using namespace clipwerk::media;

namespace {
class NoUi : public CAudioCopyHost {
public:
    void PumpMessages() override {}
    bool AskOkCancel(const std::wstring&, const std::wstring&) override { return true; }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.avi OUT.avi\n", argv[0]);
        return 2;
    }
    const std::wstring in = clipwerk::io::Utf8ToWide(argv[1]);
    const std::wstring out = clipwerk::io::Utf8ToWide(argv[2]);
    const auto start = std::chrono::steady_clock::now();

    CDecAVIAudio reader;
    CEncAVIAudio writer;
    int32_t result = reader.Open(in);
    std::vector<uint8_t> format;
    if (result == 0) {
        result = reader.ReadVideoFormat(format);
    }
    if (result == 0) {
        result = writer.OpenVideo(out, *reader.GetVideoStreamInfo(), format.data(), static_cast<int64_t>(format.size()));
    }
    if (result == 0 && reader.HasAudio()) {
        result = writer.OpenAudio(L"", reader.GetAudioFormat(), *reader.GetAudioStreamInfo());
    }
    CMemBuffBase<unsigned char> buffer;
    const int64_t end = reader.GetStart() + reader.GetLength();
    for (int64_t frame = reader.GetStart(); result == 0 && frame < end;) {
        int64_t samples = 0;
        int64_t bytes = 0;
        result = reader.ReadSample(frame, samples, buffer, bytes);
        if (result == 0) {
            result = writer.WriteSamples(samples, buffer.GetData(), bytes, reader.IsKeyFrame(frame));
        }
        frame += samples > 0 ? samples : 1;
    }
    if (result == 0 && reader.HasAudio()) {
        NoUi host;
        result = writer.CopyAudio(reader.GetAudioStart(), reader.GetAudioStart() + reader.GetAudioLength(),
                                  reader.GetAudioStream(), host);
    }
    const int32_t closed = writer.Close();
    if (result == 0) {
        result = closed;
    }
    reader.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("copied in %.3f s, result %d\n", seconds, result);
    return result == 0 ? 0 : 1;
}
