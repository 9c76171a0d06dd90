#include "WmvExtract.h"

#include "OpsCommon.h"
#include "WmvOutput.h"

#include <algorithm>

namespace clipwerk::ops {

using namespace wmf;

namespace {
constexpr QWORD kWholeFile = 0xFFFFFFFFFFFFFFFFull;
constexpr int64_t kUnitsPerSecond = 10'000'000;

// The range bound of a field set in 100-ns units. The fields may hold more than 64 bits of
// 100-ns units can count (an end taken from a damaged header's duration): such a bound
// stays at the largest time, which lies past every sample; a negative one is the start.
int64_t RangeOf(const CFieldTime& t)
{
    const int64_t seconds = (int64_t{t.hours} * 60 + t.minutes) * 60 + t.seconds; // fits: 32-bit fields
    int64_t units = 0;
    if (__builtin_mul_overflow(seconds, kUnitsPerSecond, &units) ||
        __builtin_add_overflow(units, int64_t{t.milliseconds} * 10'000, &units)) {
        return seconds < 0 ? 0 : INT64_MAX;
    }
    return std::max<int64_t>(units, 0);
}
} // namespace

CWmvExtractOpe::~CWmvExtractOpe()
{
    Wait();
}

int CWmvExtractOpe::ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end)
{
    start = {};
    end = {};
    const int code = m_reader.Open(input, 0, kWholeFile);
    if (code == 0) {
        end = CFieldTime::FromSeconds(static_cast<double>(m_reader.GetDuration()) / kUnitsPerSecond);
    }
    m_reader.Close();
    return code != 0 ? wmv::kErrWmvOpen : 0;
}

int CWmvExtractOpe::Run(const std::wstring& input, const std::wstring& output, const CFieldTime& start,
                        const CFieldTime& end)
{
    const int code = Start(input, output, start, end);
    return code != 0 ? code : Wait();
}

int CWmvExtractOpe::RunToEnd(const std::wstring& input, const std::wstring& output, const CFieldTime& start)
{
    const int code = StartToEnd(input, output, start);
    return code != 0 ? code : Wait();
}

int CWmvExtractOpe::Start(const std::wstring& input, const std::wstring& output, const CFieldTime& start,
                          const CFieldTime& end)
{
    return StartRange(input, output, RangeOf(start), RangeOf(end), false);
}

int CWmvExtractOpe::StartToEnd(const std::wstring& input, const std::wstring& output, const CFieldTime& start)
{
    return StartRange(input, output, RangeOf(start), 0, true);
}

int CWmvExtractOpe::StartRange(const std::wstring& input, const std::wstring& output, int64_t rangeStart,
                               int64_t rangeEnd, bool toEnd)
{
    Wait();
    if (NamesAnInput(output, {input})) {
        return wmv::kErrWmvOutputCreate;
    }
    m_input = input;
    m_output = output;
    m_rangeStart = rangeStart;
    m_rangeEnd = rangeEnd; // 0: no end, for the reader
    m_toEnd = toEnd;
    m_result = 0;
    m_worker = std::thread(&CWmvExtractOpe::ExtractThreadProc, this);
    return 0;
}

int CWmvExtractOpe::Wait()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    return m_result;
}

void CWmvExtractOpe::ExtractThreadProc()
{
    m_host.StartRun();
    int code = m_reader.Open(m_input, static_cast<QWORD>(m_rangeStart), static_cast<QWORD>(m_rangeEnd));
    if (code == 0) {
        code = RunExtraction();
    }
    m_reader.Close();
    code = CompleteOrDrop(m_writer, code);
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    m_result = code;
}

int CWmvExtractOpe::RunExtraction()
{
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(m_reader.GetProfile());
    if (!profile || m_writer.Open(m_output, profile.Get()) == wmv::kErrWmvOutputCreate) {
        return wmv::kErrWmvOutputCreate;
    }
    m_reader.Engine().m_sampleCallback = &CWmvExtractOpe::ExtractSampleProc;
    m_reader.Engine().m_callbackUserData = this;
    if (m_reader.CopyHeader(m_writer.GetHeader()) != 0) {
        return wmv::kErrWmvCodecRead;
    }
    if (m_writer.BeginWriting() != 0) {
        return wmv::kErrWmvBeginWriting;
    }
    // The engine skips what lies before the start, hands on the rest with its time reduced
    // by the start, and ends at the first sample after the end.
    if (m_reader.Run() != 0) {
        return wmv::kErrWmvProcess;
    }
    m_writer.AddTimeOffset(m_reader.GetDuration());
    return 0;
}

HRESULT CWmvExtractOpe::ExtractSampleProc(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                          void*, void* user)
{
    auto* self = static_cast<CWmvExtractOpe*>(user);
    // Without an end the range reaches to the source's end.
    const double length = self->m_toEnd ? static_cast<double>(self->m_reader.GetDuration()) -
                                              static_cast<double>(self->m_rangeStart)
                                        : static_cast<double>(self->m_rangeEnd - self->m_rangeStart);
    self->m_host.SetProgress(Percent(static_cast<double>(time), length));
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
