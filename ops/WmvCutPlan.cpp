#include "WmvCutPlan.h"

#include "WmvExtract.h"
#include "wmf/AsfDemuxer.h"
#include "wmv/DecCompWMV.h"
#include "wmv/EncCompWMV.h"
#include "core/Texts.h"
#include "io/FileIo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace clipwerk::ops {

using namespace wmf;
using wmv::CWmvSection;

namespace {

constexpr QWORD kHnsPerMs = 10'000;
constexpr QWORD kOneSecond = 10'000'000;

struct CStreams {
    std::vector<WORD> all;
    std::vector<WORD> video;
    std::map<WORD, std::wstring> kinds;
};

CStreams StreamsOf(const asf::CAsfHeader& header)
{
    CStreams s;
    for (const CWMStreamData& d : header.profile.streams) {
        s.all.push_back(d.number);
        if (d.majorType == WMMEDIATYPE_Video) {
            s.video.push_back(d.number);
        }
        s.kinds[d.number] = d.majorType == WMMEDIATYPE_Video ? L"video" : d.majorType == WMMEDIATYPE_Audio ? L"audio" : L"data";
    }
    return s;
}

// One sample as a plan sees it.
struct CPlanSample {
    QWORD time = 0;       // 100-ns units, without preroll
    QWORD duration = 0;
    uint32_t size = 0;
    WORD stream = 0;
    bool keyFrame = false;
};

// Where a plan's samples come from: the file, read afresh from a time on, or a reading of
// the whole file kept in memory (CSampleTable).
class CPlanSamples {
public:
    virtual ~CPlanSamples() = default;
    // From where every sample at or after the time comes as a read from the start gives it;
    // samples before it may come too.
    virtual void From(QWORD time) = 0;
    // S_OK with a sample, S_FALSE at the end, or a failure.
    virtual HRESULT Next(CPlanSample& sample) = 0;
};

class CDemuxerSamples final : public CPlanSamples {
public:
    explicit CDemuxerSamples(asf::CAsfDemuxer& demuxer) : m_demuxer(demuxer) {}
    void From(QWORD time) override
    {
        if (time == 0) {
            m_demuxer.Rewind();
        } else {
            m_demuxer.StartNear(time);
        }
    }
    HRESULT Next(CPlanSample& sample) override
    {
        const HRESULT hr = m_demuxer.NextSample(m_read);
        if (hr == S_OK) {
            sample.time = m_demuxer.Header().SampleTimeHns(m_read.presentationTime);
            sample.duration = m_read.duration;
            sample.size = static_cast<uint32_t>(m_read.data.size());
            sample.stream = m_read.stream;
            sample.keyFrame = m_read.keyFrame;
            m_demuxer.RecycleBuffer(std::move(m_read.data));
        }
        return hr;
    }

private:
    asf::CAsfDemuxer& m_demuxer;
    asf::CAsfSample m_read;
};

// Every sample of one file in the order a read from the start gives them, with what tells
// the file apart from a changed one.
struct CSampleTable {
    std::string identity;
    std::vector<CPlanSample> samples;
};

class CTableSamples final : public CPlanSamples {
public:
    explicit CTableSamples(const CSampleTable& table) : m_samples(table.samples) {}
    // The samples before a time are there too: the rules skip them as a read from the time
    // passes them by.
    void From(QWORD) override { m_at = 0; }
    HRESULT Next(CPlanSample& sample) override
    {
        if (m_at == m_samples.size()) {
            return S_FALSE;
        }
        sample = m_samples[m_at++];
        return S_OK;
    }

private:
    const std::vector<CPlanSample>& m_samples;
    size_t m_at = 0;
};

// The file's path, device, inode, size and modification time; empty when it cannot be found.
std::string IdentityOf(const std::wstring& input)
{
    const std::string path = io::WideToUtf8(input);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    return path + "|" + std::to_string(st.st_dev) + "|" + std::to_string(st.st_ino) + "|" + std::to_string(st.st_size) +
           "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// A split plans many parts of one file, each from every sample it keeps: the samples of the
// file are read once, when the whole file is planned, and kept for the plans of its parts
// while the file stays as it was. The latest file's table only.
std::mutex g_tableMutex;
std::shared_ptr<const CSampleTable> g_table;

std::shared_ptr<const CSampleTable> TableOf(const std::wstring& input, asf::CAsfDemuxer& demuxer, bool build)
{
    const std::string identity = IdentityOf(input);
    if (identity.empty()) {
        return nullptr;
    }
    {
        std::lock_guard lock(g_tableMutex);
        if (g_table && g_table->identity == identity) {
            return g_table;
        }
    }
    if (!build) {
        return nullptr;
    }
    auto table = std::make_shared<CSampleTable>();
    table->identity = identity;
    CDemuxerSamples file(demuxer);
    file.From(0);
    CPlanSample sample;
    HRESULT hr = S_OK;
    while ((hr = file.Next(sample)) == S_OK) {
        table->samples.push_back(sample);
    }
    if (FAILED(hr)) {
        return nullptr;   // the plan reads the file itself and meets the failure there
    }
    std::lock_guard lock(g_tableMutex);
    g_table = table;
    return table;
}

// The time the cut starts at: the latest key frame at or before the asked start of each
// video stream (without video: the latest sample of each stream), the earliest of those.
// Nothing at or before it: the asked start itself. 8201 when the data cannot be read.
int FindCutStart(CPlanSamples& samples, const std::vector<WORD>& anchors, bool needKey, QWORD asked, QWORD readOn,
                 QWORD& start)
{
    // The look back from the asked start grows fourfold until the key frame (or the file's
    // start) is inside it.
    for (QWORD lookBack = readOn + kOneSecond;; lookBack *= 4) {
        const QWORD from = asked > lookBack ? asked - lookBack : 0;
        samples.From(from);
        std::map<WORD, QWORD> latest;
        std::vector<WORD> passed;
        CPlanSample s;
        HRESULT hr = S_OK;
        while ((hr = samples.Next(s)) == S_OK) {
            const QWORD t = s.time;
            if (t > asked && t - asked > readOn) {
                break;   // every sample at or before the start has been sent
            }
            if (std::find(anchors.begin(), anchors.end(), s.stream) == anchors.end()) {
                continue;
            }
            if (t > asked) {
                if (std::find(passed.begin(), passed.end(), s.stream) == passed.end()) {
                    passed.push_back(s.stream);
                }
                if (passed.size() == anchors.size()) {
                    break;
                }
                continue;
            }
            // Before the reading start only what the start kept whole: not necessarily the latest.
            if ((t >= from || from == 0) && (!needKey || s.keyFrame)) {
                latest[s.stream] = std::max(latest[s.stream], t);
            }
        }
        if (FAILED(hr)) {
            return wmv::kErrWmvOpen;
        }
        if (latest.size() == anchors.size() || from == 0) {
            start = asked;
            for (const auto& [stream, time] : latest) {
                start = std::min(start, time);
            }
            return 0;
        }
    }
}

struct CSectionCount {
    std::map<WORD, int64_t> counts;
    int64_t kept = 0;
    QWORD last = 0;       // the latest end (time + duration) of a kept sample
    QWORD lastTime = 0;   // the latest time of a kept sample
};

// The samples a section keeps, read from readFrom on, and if given, into the size plan of
// the output at the times a run writes them (from the section's start). 0 or 8201.
int CountSection(CPlanSamples& samples, CWmvSection section, QWORD readFrom, CSectionCount& count,
                 CAsfSizePlan* size = nullptr)
{
    samples.From(readFrom);
    CPlanSample s;
    HRESULT hr = S_OK;
    while ((hr = samples.Next(s)) == S_OK) {
        const QWORD t = s.time;
        const CWmvSection::Verdict verdict = section.Take(s.stream, t, s.keyFrame);
        if (verdict == CWmvSection::Verdict::End) {
            break;
        }
        if (verdict == CWmvSection::Verdict::Keep) {
            ++count.counts[s.stream];
            ++count.kept;
            count.last = std::max(count.last, t + s.duration);
            count.lastTime = std::max(count.lastTime, t);
            if (size != nullptr) {
                size->AddSample(s.stream, t - section.Start(), s.duration, s.keyFrame, s.size);
            }
        }
    }
    return FAILED(hr) ? wmv::kErrWmvOpen : 0;
}

// What a run of the whole file would write with: the source's profile, and its header
// copied into a writer as a run copies it, with every command at its own time. Kept for the
// latest file, as its sample table is. 0, 8201, 8202 or 8302, as the run would fail.
struct CDescribed {
    std::string identity;
    AsfFileDesc desc;
};
std::shared_ptr<const CDescribed> g_described;   // guarded by g_tableMutex

int DescribeWholeFile(const std::wstring& input, std::shared_ptr<const CDescribed>& described)
{
    const std::string identity = IdentityOf(input);
    {
        std::lock_guard lock(g_tableMutex);
        if (!identity.empty() && g_described && g_described->identity == identity) {
            described = g_described;
            return 0;
        }
    }
    wmv::CDecCompWMV reader;
    if (reader.Open(input, 0, 0) != 0) {
        return wmv::kErrWmvOpen;
    }
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    wmv::CEncCompWMV writer;
    if (!profile || writer.Prepare(profile.Get()) != 0) {
        return wmv::kErrWmvOutputCreate;
    }
    if (reader.CopyHeader(writer.GetHeader()) != 0) {
        return wmv::kErrWmvCodecRead;
    }
    auto made = std::make_shared<CDescribed>();
    made->identity = identity;
    if (const int code = writer.Describe(made->desc); code != 0) {
        return code;
    }
    std::lock_guard lock(g_tableMutex);
    g_described = made;
    described = made;
    return 0;
}

// What a run of the section would write with: the whole file's, with the commands the
// section holds, moved with it as the run's header copy moves them.
int DescribeOutput(const std::wstring& input, const CWmvSection& section, AsfFileDesc& desc)
{
    std::shared_ptr<const CDescribed> whole;
    if (const int code = DescribeWholeFile(input, whole); code != 0) {
        return code;
    }
    desc = whole->desc;
    desc.scripts.clear();
    desc.markers.clear();
    for (const AsfScript& script : whole->desc.scripts) {
        if (section.Holds(script.time)) {
            desc.scripts.push_back({script.type, script.command, script.time - section.Start()});
        }
    }
    for (const AsfMarker& marker : whole->desc.markers) {
        if (section.Holds(marker.time)) {
            desc.markers.push_back({marker.name, marker.time - section.Start()});
        }
    }
    return 0;
}

int OpenDemuxer(const std::wstring& input, asf::CAsfDemuxer& demuxer)
{
    auto source = std::make_unique<asf::CAsfFileSource>();
    if (source->Open(input) != 0 || FAILED(demuxer.Open(std::move(source))) || demuxer.Header().isProtected) {
        return wmv::kErrWmvOpen;
    }
    return 0;
}

QWORD ReadOnOf(const asf::CAsfHeader& header)
{
    // A stream moved to start with the others was sent by its stamped times: after the
    // move its samples may come any time after the others' of the same time, so no bound
    // holds short of the largest time a file can state.
    if (!header.movedStreams.empty()) {
        return asf::kMaxTimeHns;
    }
    return CWmvSection::ReadOnBound(QWORD{header.LargestBufferWindow()} * kHnsPerMs, header.PrerollHns());
}

} // namespace

std::vector<std::pair<WORD, QWORD>> WmvMovedStreams(const std::wstring& input)
{
    asf::CAsfDemuxer demuxer;
    if (OpenDemuxer(input, demuxer) != 0) {
        return {};
    }
    return demuxer.Header().movedStreams;
}

void WarnOfMovedStreams(COpeHost& host, const std::vector<std::wstring>& inputs)
{
    for (const std::wstring& input : inputs) {
        for (const auto& [stream, amount] : WmvMovedStreams(input)) {
            const auto ms = static_cast<int64_t>(amount / 10'000);
            const std::wstring name = io::ForDisplay(input);
            const std::wstring number = std::to_wstring(stream);
            host.ShowWarning(PickText(name + L": ストリーム " + number + L" は他より " + ClockText(ms) +
                                          L" 遅れて記録されています。他と同時に始まるよう移します",
                                      name + L": stream " + number + L" is stamped " + ClockText(ms) +
                                          L" after the others; it is moved to start with them"));
        }
    }
}

int WmvFirstSampleTime(const std::wstring& input, QWORD& first)
{
    asf::CAsfDemuxer demuxer;
    if (OpenDemuxer(input, demuxer) != 0) {
        return wmv::kErrWmvOpen;
    }
    const QWORD readOn = ReadOnOf(demuxer.Header());
    first = CWmvSection::kNoEnd;
    asf::CAsfSample s;
    while (demuxer.NextSample(s) == S_OK) {
        const QWORD t = demuxer.Header().SampleTimeHns(s.presentationTime);
        if (first != CWmvSection::kNoEnd && t > first && t - first > readOn) {
            break;
        }
        first = std::min(first, t);
        demuxer.RecycleBuffer(std::move(s.data));
    }
    first = first == CWmvSection::kNoEnd ? 0 : first;
    return 0;
}

namespace {

int PlanOnDemuxer(const std::wstring& input, asf::CAsfDemuxer& demuxer, int64_t fromMs, int64_t toMs, CWmvCut& cut, bool everySample)
{
    cut = CWmvCut{};
    CCutPlan& plan = cut.plan;
    plan.askedFromMs = std::max<int64_t>(fromMs, 0);
    plan.askedToMs = toMs;
    const asf::CAsfHeader& header = demuxer.Header();
    const CStreams streams = StreamsOf(header);
    const QWORD asked = static_cast<QWORD>(plan.askedFromMs) * kHnsPerMs;
    plan.startMs = plan.askedFromMs;
    plan.endMs = plan.askedFromMs;
    if (toMs >= 0 && toMs < plan.askedFromMs) {
        return kSectionHoldsNoData;
    }
    // A range of no length is the instant of its start: what shows then.
    const int64_t askedTo = toMs;
    if (toMs >= 0 && toMs == plan.askedFromMs) {
        toMs = plan.askedFromMs + 1;
    }
    // The end the fields show for the file (its stated length, in whole milliseconds) is the
    // file's real end: samples may lie beyond what the header states.
    const QWORD shownEnd = header.DurationHns() / kHnsPerMs;
    if (toMs >= 0 && shownEnd > 0 && static_cast<QWORD>(toMs) >= shownEnd) {
        toMs = -1;
    }
    const QWORD end = toMs < 0 ? CWmvSection::kNoEnd : static_cast<QWORD>(toMs) * kHnsPerMs;
    const QWORD readOn = ReadOnOf(header);
    const bool hasVideo = !streams.video.empty();
    // Every sample counted: from the file's table when one is kept, or made now when the
    // whole file is planned (the first plan of a split or of a list of sections).
    const std::shared_ptr<const CSampleTable> table =
        everySample ? TableOf(input, demuxer, plan.askedFromMs == 0 && toMs < 0) : nullptr;
    CDemuxerSamples fromFile(demuxer);
    std::unique_ptr<CTableSamples> fromTable = table ? std::make_unique<CTableSamples>(*table) : nullptr;
    CPlanSamples& samples = fromTable ? static_cast<CPlanSamples&>(*fromTable) : fromFile;
    QWORD start = 0;
    if (const int code = FindCutStart(samples, hasVideo ? streams.video : streams.all, hasVideo, asked, readOn, start);
        code != 0) {
        return code;
    }
    cut.section = CWmvSection(start, end, streams.all, streams.video, readOn);

    // Where the cut ends: without the counts, from the section's last stretch alone (every
    // sample from there on comes, and the stream of the latest end is past its key frame);
    // with them, or when that stretch holds nothing, the whole section counted with the rule
    // the run keeps it by.
    CSectionCount count;
    if (!everySample) {
        const QWORD stretch = readOn + kOneSecond;
        const QWORD tail = end != CWmvSection::kNoEnd ? end : header.DurationHns();
        const QWORD from = tail > start + stretch ? tail - stretch : start;
        if (from > start) {
            if (const int code = CountSection(samples, CWmvSection(from, end, streams.all, {}, readOn), from, count);
                code != 0) {
                return code;
            }
        }
    }
    // The output's size, to the byte: the writer's header, and the samples packed and
    // indexed as the writer does it.
    CAsfSizePlan size;
    if (everySample) {
        AsfFileDesc desc;
        if (const int code = DescribeOutput(input, cut.section, desc); code != 0) {
            return code;
        }
        if (size.Begin(desc) != 0) {
            return wmv::kErrWmvOutputCreate;
        }
    }
    if (everySample || count.kept == 0) {
        count = CSectionCount{};
        if (const int code = CountSection(samples, cut.section, start, count, everySample ? &size : nullptr);
            code != 0) {
            return code;
        }
    }
    std::map<WORD, int64_t>& counts = count.counts;
    const QWORD last = std::max(start, count.last);
    cut.lastEnd = last;
    cut.lastTime = std::max(start, count.lastTime);
    const int64_t kept = count.kept;
    plan.startMs = static_cast<int64_t>(start / kHnsPerMs);
    plan.endMs = static_cast<int64_t>((last + kHnsPerMs - 1) / kHnsPerMs);
    plan.askedToMs = toMs < 0 ? plan.endMs : askedTo;
    plan.start = start == asked ? CutStart::AtAskedTime : hasVideo ? CutStart::KeyFrameBefore : CutStart::SoundFrameBefore;
    if (everySample) {
        for (WORD number : streams.all) {
            plan.streams.push_back(CStreamCut{streams.kinds.at(number), counts[number]});
        }
        plan.expectedBytes = size.Bytes();
    }
    // Samples only from before the asked start (kept because the cut starts at the key frame
    // before it) are no data of the section.
    return kept == 0 || last <= asked ? kSectionHoldsNoData : 0;
}

} // namespace

int PlanWmvSection(const std::wstring& input, int64_t fromMs, int64_t toMs, CWmvCut& cut, bool everySample)
{
    asf::CAsfDemuxer demuxer;
    if (OpenDemuxer(input, demuxer) != 0) {
        cut = CWmvCut{};
        cut.plan.askedFromMs = std::max<int64_t>(fromMs, 0);
        cut.plan.askedToMs = toMs;
        return wmv::kErrWmvOpen;
    }
    return PlanOnDemuxer(input, demuxer, fromMs, toMs, cut, everySample);
}

int PlanWmvCut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    CWmvCut cut;
    const int code = PlanWmvSection(input, fromMs, toMs, cut);
    plan = cut.plan;
    return code;
}

int OpenWmvPlanner(const std::wstring& input, CPlanFunction& planner)
{
    auto demuxer = std::make_shared<asf::CAsfDemuxer>();
    if (OpenDemuxer(input, *demuxer) != 0) {
        return wmv::kErrWmvOpen;
    }
    planner = [input, demuxer](int64_t fromMs, int64_t toMs, CCutPlan& plan) {
        CWmvCut cut;
        const int code = PlanOnDemuxer(input, *demuxer, fromMs, toMs, cut, true);
        plan = cut.plan;
        return code;
    };
    return 0;
}

} // namespace clipwerk::ops
