#include "WmvSections.h"

#include "OpsCommon.h"
#include "WmvOutput.h"

namespace clipwerk::ops {

using namespace wmf;

CWmvSectionsOpe::~CWmvSectionsOpe()
{
    Wait();
}

int CWmvSectionsOpe::Run(const std::wstring& input, const std::wstring& output, const CSectionRanges& sections)
{
    const int code = Start(input, output, sections);
    return code != 0 ? code : Wait();
}

int CWmvSectionsOpe::Start(const std::wstring& input, const std::wstring& output, const CSectionRanges& sections)
{
    Wait();
    if (sections.empty()) {
        return kSectionHoldsNoData;
    }
    if (NamesAnInput(output, {input})) {
        return wmv::kErrWmvOutputCreate;
    }
    m_input = input;
    m_output = output;
    m_ranges = sections;
    m_result = 0;
    WarnOfMovedStreams(m_host, {input});
    m_worker.Start(WorkerPriority::BelowNormal, [this] { SectionsThreadProc(); });
    return 0;
}

int CWmvSectionsOpe::Wait()
{
    m_worker.Wait();
    return m_result;
}

void CWmvSectionsOpe::SectionsThreadProc()
{
    m_host.StartRun();
    // Where every section's cut lands is settled before the output exists: a section
    // without samples writes nothing.
    int code = PlanSections();
    if (code == 0) {
        code = RunSections();
    }
    m_reader.Close();
    // A stop completes the output with the samples written until then, as every run does.
    code = CompleteOrDrop(m_writer, code);
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    m_result = code;
}

int CWmvSectionsOpe::PlanSections()
{
    m_cuts.assign(m_ranges.size(), CWmvCut{});
    m_total = 0;
    for (size_t k = 0; k < m_ranges.size(); ++k) {
        if (const int code = PlanWmvSection(m_input, m_ranges[k].first, m_ranges[k].second, m_cuts[k], false);
            code != 0) {
            return code;
        }
        m_total += m_cuts[k].lastEnd - m_cuts[k].section.Start();
    }
    return 0;
}

// The reader on section index of the input, passing on what its cut keeps, with times
// from the cut's start.
int CWmvSectionsOpe::OpenSection(size_t index)
{
    const CWmvCut& cut = m_cuts[index];
    if (m_reader.Open(m_input, cut.section.Start(), cut.section.End()) != 0) {
        return wmv::kErrWmvOpen;
    }
    m_reader.Engine().SetSection(cut.section);
    m_reader.Engine().m_sampleCallback = &CWmvSectionsOpe::SectionSampleProc;
    m_reader.Engine().m_callbackUserData = this;
    return 0;
}

int CWmvSectionsOpe::RunSections()
{
    if (OpenSection(0) != 0) {
        return wmv::kErrWmvOpen;
    }
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(m_reader.GetProfile());
    if (!profile || m_writer.Open(m_output, profile.Get()) == wmv::kErrWmvOutputCreate) {
        return wmv::kErrWmvOutputCreate;
    }
    // The first section's header copy brings its own commands; the later ones' follow.
    if (m_reader.CopyHeader(m_writer.GetHeader()) != 0 || CopyLaterScripts() != 0) {
        return wmv::kErrWmvCodecRead;
    }
    if (m_writer.BeginWriting() != 0) {
        return wmv::kErrWmvBeginWriting;
    }
    m_seams = CWmvSeams{};
    m_done = 0;
    for (size_t k = 0; k < m_cuts.size() && !m_host.IsIdle(); ++k) {
        if (k > 0 && OpenSection(k) != 0) {
            return wmv::kErrWmvOpen;
        }
        // The engine passes on times from the cut's start, where its key frame lies.
        m_seams.BeginPart(0);
        if (m_reader.Run() != 0) {
            return wmv::kErrWmvProcess;
        }
        m_reader.Close();
        m_done += m_cuts[k].lastEnd - m_cuts[k].section.Start();
    }
    return 0;
}

// The header is written before any sample, so the commands of the later sections go in
// now, each moved to where its section will lie: found from the plans' last samples the way
// the run places them.
int CWmvSectionsOpe::CopyLaterScripts()
{
    CWmvSeams placed;
    for (size_t k = 0; k < m_cuts.size(); ++k) {
        const CWmvCut& cut = m_cuts[k];
        placed.BeginPart(0);
        if (k > 0) {
            m_reader.Engine().SetSection(cut.section);
            if (FAILED(m_reader.CopyScripts(m_writer.GetHeader(), static_cast<int64_t>(placed.Seam())))) {
                return wmv::kErrWmvCodecRead;
            }
        }
        const QWORD start = cut.section.Start();
        placed.Written(placed.Place(cut.lastTime - start), cut.lastEnd - cut.lastTime);
    }
    m_reader.Engine().SetSection(m_cuts.front().section);
    return 0;
}

HRESULT CWmvSectionsOpe::SectionSampleProc(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                           void*, void* user)
{
    auto* self = static_cast<CWmvSectionsOpe*>(user);
    self->m_host.SetProgress(Percent(static_cast<double>(self->m_done + time), static_cast<double>(self->m_total)));
    // The reader may deliver a few more samples before it sees a stop; none is written.
    if (self->m_host.IsIdle()) {
        return 1;
    }
    const QWORD at = self->m_seams.Place(time);
    const HRESULT hr = self->m_writer.WriteStreamSample(stream, at, duration, flags, sample);
    if (hr != S_OK) {
        return hr;
    }
    self->m_seams.Written(at, duration);
    return self->m_host.IsIdle() ? 1 : S_OK;
}

} // namespace clipwerk::ops
