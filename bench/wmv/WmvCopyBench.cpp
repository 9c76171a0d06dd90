// Copies every stream of a Windows Media file into a new one through the media layer,
// as the operations do: wmv_copy_bench IN OUT
#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "io/FileIo.h"

#include <cstdio>

using namespace clipwerk::wmv;

namespace {
HRESULT Write(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample, void*, void* user)
{
    return static_cast<CEncCompWMV*>(user)->WriteStreamSample(stream, time, duration, flags, sample);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    SetDiagnosticSink([](const char*) {});
    CDecCompWMV reader;
    CEncCompWMV writer;
    int rc = reader.Open(clipwerk::io::Utf8ToWide(argv[1]), 0, 0);
    IWMProfile* profile = rc == 0 ? reader.GetProfile() : nullptr;
    if (profile == nullptr) {
        std::fprintf(stderr, "cannot open %s (%d)\n", argv[1], rc);
        return 1;
    }
    rc = writer.Open(clipwerk::io::Utf8ToWide(argv[2]), profile);
    profile->Release();
    if (rc == 0) {
        rc = reader.CopyHeader(writer.GetHeader());
    }
    if (rc == 0) {
        rc = writer.BeginWriting();
    }
    if (rc == 0) {
        reader.Engine().m_sampleCallback = &Write;
        reader.Engine().m_callbackUserData = &writer;
        rc = reader.Run();
    }
    reader.Close();
    writer.Finish();
    if (rc != 0) {
        std::fprintf(stderr, "copy failed (%d)\n", rc);
        return 1;
    }
    return 0;
}
