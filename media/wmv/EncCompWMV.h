#pragma once

#include "wmf/AsfMux.h"
#include "wmf/WmfInterfaces.h"

#include <string>

namespace clipwerk::wmv {

using namespace clipwerk::wmf;

// Writes an output file from compressed samples, with a time offset for joined sources.
class CEncCompWMV {
public:
    CEncCompWMV();
    virtual ~CEncCompWMV();
    CEncCompWMV(const CEncCompWMV&) = delete;
    CEncCompWMV& operator=(const CEncCompWMV&) = delete;

    // 0 (or another non-negative runtime result), or 8302.
    virtual int Open(const std::wstring& path, IWMProfile* profile);
    // A writer with the profile and no output name: its header can be filled and described
    // (Describe), nothing can be written. 0 or 8302.
    int Prepare(IWMProfile* profile);
    // What the writer would write with its profile and header as they are now (see
    // CAsfSizePlan for the size that gives). 0 or 8302.
    int Describe(AsfFileDesc& desc) const;
    int BeginWriting();
    HRESULT WriteStreamSample(WORD streamNumber, QWORD sampleTime, QWORD duration, DWORD flags, INSSBuffer* sample);
    void AddTimeOffset(QWORD duration);
    // Completes the output (EndWriting) and releases the writer. False when the output
    // could not be completed: it is then not under its name.
    bool Finish();
    // Releases the writer without completing: for a failed run, nothing reaches the name.
    void Discard();

    IWMHeaderInfo* GetHeader() const { return m_writerHeader; }
    QWORD GetTimeOffset() const { return m_timeOffset; }

private:
    void ReleaseWriter();

    IWMWriter* m_writer = nullptr;
    IWMWriterAdvanced* m_writerAdvanced = nullptr;
    IWMHeaderInfo* m_writerHeader = nullptr;
    QWORD m_timeOffset = 0;
};

} // namespace clipwerk::wmv
