#include "WmvLink.h"

#include "OpsCommon.h"
#include "WmvOutput.h"

namespace clipwerk::ops {

using namespace wmf;

namespace {
constexpr QWORD kWholeFile = 0xFFFFFFFFFFFFFFFFull;
} // namespace

CWmvLinkerOpe::~CWmvLinkerOpe()
{
    Wait();
}

int CWmvLinkerOpe::Run(const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    const int code = Start(inputs, output);
    return code != 0 ? code : Wait();
}

int CWmvLinkerOpe::Start(const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    Wait();
    if (inputs.empty()) {
        return 0;
    }
    if (NamesAnInput(output, inputs)) {
        return wmv::kErrWmvOutputCreate;
    }
    m_inputs = inputs;
    m_output = output;
    m_result = 0;
    m_worker = std::thread(&CWmvLinkerOpe::LinkThreadProc, this);
    return 0;
}

int CWmvLinkerOpe::Wait()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    return m_result;
}

void CWmvLinkerOpe::LinkThreadProc()
{
    m_host.StartRun();
    int code = RunLinking();
    m_reader.Close();
    // A failed connection drops its file, so the output name keeps what it had; one that
    // cannot be completed (a full disk at the end) is a failed run.
    code = CompleteOrDrop(m_writer, code);
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    m_result = code;
}

int CWmvLinkerOpe::RunLinking()
{
    // 1.-5. the first file sets up the output: its profile, its header
    if (m_reader.Open(m_inputs[0], 0, kWholeFile) != 0) {
        return wmv::kErrWmvOpen;
    }
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(m_reader.GetProfile());
    if (!profile || m_writer.Open(m_output, profile.Get()) < 0) {
        return wmv::kErrWmvOutputCreate;
    }
    m_reader.Engine().m_sampleCallback = &CWmvLinkerOpe::LinkSampleProc;
    m_reader.Engine().m_callbackUserData = this;
    if (m_reader.CopyHeader(m_writer.GetHeader()) != 0) {
        return wmv::kErrWmvCodecRead;
    }
    if (m_writer.BeginWriting() != 0) {
        return wmv::kErrWmvBeginWriting;
    }
    // 6. every file in list order, each after the ones before it
    for (size_t i = 0; i < m_inputs.size() && !m_host.IsIdle(); ++i) {
        m_currentIndex = static_cast<int>(i);
        if (i > 0) {
            if (m_reader.Open(m_inputs[i], 0, kWholeFile) != 0) {
                return wmv::kErrWmvOpen;
            }
            m_reader.Engine().m_sampleCallback = &CWmvLinkerOpe::LinkSampleProc;
            m_reader.Engine().m_callbackUserData = this;
        }
        if (m_reader.Run() != 0) {
            return wmv::kErrWmvProcess;
        }
        m_writer.AddTimeOffset(m_reader.GetDuration());
        m_reader.Close();
    }
    return 0;
}

HRESULT CWmvLinkerOpe::LinkSampleProc(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                      void*, void* user)
{
    auto* self = static_cast<CWmvLinkerOpe*>(user);
    const double fileDuration = static_cast<double>(self->m_reader.GetDuration());
    const double withinFile = fileDuration > 0 ? static_cast<double>(time) / fileDuration : 0.0;
    self->m_host.SetProgress((self->m_currentIndex + withinFile) * 100.0 / static_cast<double>(self->m_inputs.size()));
    // The reader may deliver a few more samples before it sees a stop; none is written.
    if (self->m_host.IsIdle()) {
        return 1;
    }
    const HRESULT hr = self->m_writer.WriteStreamSample(stream, time, duration, flags, sample);
    if (hr != S_OK) {
        return hr;
    }
    return self->m_host.IsIdle() ? 1 : S_OK;
}

} // namespace clipwerk::ops
