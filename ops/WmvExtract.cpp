#include "WmvCutPlan.h"
#include "WmvExtract.h"

#include "OpsCommon.h"
#include "WmvOutput.h"

#include <algorithm>

namespace clipwerk::ops {

using namespace wmf;

namespace {
constexpr QWORD kWholeFile = 0xFFFFFFFFFFFFFFFFull;
constexpr int64_t kUnitsPerSecond = 10'000'000;

// The milliseconds of a field set. The fields may hold more than a time of the file can be
// (an end taken from a damaged header's duration): such a time stays at the largest one,
// which lies past every sample; a negative one is the start.
int64_t MillisecondsOf(const CFieldTime& t)
{
    const int64_t seconds = (int64_t{t.hours} * 60 + t.minutes) * 60 + t.seconds; // fits: 32-bit fields
    int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms) || __builtin_add_overflow(ms, int64_t{t.milliseconds}, &ms)) {
        return seconds < 0 ? 0 : INT64_MAX / 10'000;
    }
    return std::clamp<int64_t>(ms, 0, INT64_MAX / 10'000);
}

bool IsZero(const CFieldTime& t) { return t.hours == 0 && t.minutes == 0 && t.seconds == 0 && t.milliseconds == 0; }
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
    // An end of 0:00:00.000 is no end, as the fields show it before an input is chosen.
    return StartRange(input, output, MillisecondsOf(start), IsZero(end) ? -1 : MillisecondsOf(end), nullptr);
}

int CWmvExtractOpe::StartToEnd(const std::wstring& input, const std::wstring& output, const CFieldTime& start)
{
    return StartRange(input, output, MillisecondsOf(start), -1, nullptr);
}

int CWmvExtractOpe::StartCut(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs)
{
    return StartRange(input, output, fromMs, toMs, nullptr);
}

int CWmvExtractOpe::Start(const std::wstring& input, const std::wstring& output, const CWmvCut& cut)
{
    return StartRange(input, output, cut.plan.askedFromMs, cut.plan.askedToMs, &cut);
}

int CWmvExtractOpe::Run(const std::wstring& input, const std::wstring& output, const CWmvCut& cut)
{
    const int code = Start(input, output, cut);
    return code != 0 ? code : Wait();
}

int CWmvExtractOpe::StartRange(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs,
                               const CWmvCut* cut)
{
    Wait();
    if (NamesAnInput(output, {input})) {
        return wmv::kErrWmvOutputCreate;
    }
    m_input = input;
    m_output = output;
    m_fromMs = fromMs;
    m_toMs = toMs;
    m_planned = cut != nullptr;
    m_cut = cut != nullptr ? *cut : CWmvCut{};
    m_result = 0;
    WarnOfMovedStreams(m_host, {input});
    m_worker.Start(WorkerPriority::BelowNormal, [this] { ExtractThreadProc(); });
    return 0;
}

int CWmvExtractOpe::Wait()
{
    m_worker.Wait();
    return m_result;
}

void CWmvExtractOpe::ExtractThreadProc()
{
    m_host.StartRun();
    // Where the cut lands is settled before the output exists: an empty section writes nothing.
    int code = m_planned ? 0 : PlanWmvSection(m_input, m_fromMs, m_toMs, m_cut, false);
    if (code == 0) {
        code = m_reader.Open(m_input, m_cut.section.Start(), m_cut.section.End());
    }
    if (code == 0) {
        m_reader.Engine().SetSection(m_cut.section);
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
    // The engine passes on the section's samples with their time reduced by its start and
    // ends once every stream has passed its end.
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
    const CCutPlan& plan = self->m_cut.plan;
    self->m_host.SetProgress(Percent(static_cast<double>(time), static_cast<double>(plan.endMs - plan.startMs) * 10'000));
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
