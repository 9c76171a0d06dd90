#include "Mp4Ops.h"

#include "core/PathNames.h"
#include "io/FileIo.h"
#include "mp4/DecMP4.h"
#include "mp4/EncMP4.h"
#include "mp4/Mp4Errors.h"
#include "mp4/Mp4Layouts.h"
#include "OpsCommon.h"

#include <algorithm>
#include <memory>
#include <new>

namespace clipwerk::ops {

namespace {

using namespace clipwerk::mp4;

// A layout needs memory in proportion to the samples; more than there is ends the run with
// a number instead of ending the program.
template <class F>
int WithinMemory(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return kMp4Unsupported;
    }
}

class CHostProgress : public CMp4Progress {
public:
    explicit CHostProgress(COpeHost& host) : m_host(host) {}
    bool Continue(double percent) override
    {
        m_host.SetProgress(percent);
        return !m_host.IsIdle();
    }

private:
    COpeHost& m_host;
};

// The inputs of one run, opened in order; the first that fails names itself.
class CInputs {
public:
    int Open(const std::vector<std::wstring>& paths, std::wstring& failed)
    {
        for (const std::wstring& path : paths) {
            m_readers.push_back(std::make_unique<CDecMP4>());
            if (const int code = m_readers.back()->Open(path); code != 0) {
                failed = io::ForDisplay(path);
                return code;
            }
        }
        return 0;
    }
    const CMp4Movie& Movie(size_t i) const { return m_readers[i]->Movie(); }
    std::vector<const CMp4Movie*> Movies() const
    {
        std::vector<const CMp4Movie*> movies;
        for (const auto& r : m_readers) {
            movies.push_back(&r->Movie());
        }
        return movies;
    }
    std::vector<const io::CFileReader*> Files() const
    {
        std::vector<const io::CFileReader*> files;
        for (const auto& r : m_readers) {
            files.push_back(&r->File());
        }
        return files;
    }

private:
    std::vector<std::unique_ptr<CDecMP4>> m_readers;
};

// Writes the layout and ends the run: the error shown with its detail, FinishRun.
int WriteAndFinish(COpeHost& host, const COutMovie& movie, const CInputs& inputs, const std::wstring& output)
{
    CHostProgress progress(host);
    const CWriteResult written = WriteMovie(movie, inputs.Files(), output, progress);
    if (written.code != 0) {
        host.ShowError(io::ForDisplay(output), written.code);
    }
    host.FinishRun();
    return written.code;
}

int Fail(COpeHost& host, const std::wstring& detail, int code)
{
    host.ShowError(detail, code);
    host.FinishRun();
    return code;
}

} // namespace

std::wstring CMp4CutterOpe::OutputFor(const std::wstring& output, bool video, const std::wstring& input)
{
    const std::wstring ext = GetExtensionOf(input);
    const bool quickTime = ext == L".mov";
    if (video) {
        return GetPathWithoutExt(output) + (ext == L".m4a" || ext.empty() ? std::wstring(L".mp4") : ext);
    }
    return GetPathWithoutExt(output) + (quickTime ? L".mov" : L".m4a");
}

int CMp4CutterOpe::Run(const std::wstring& input, const std::wstring& output, bool video)
{
    if (NamesAnInput(output, {input})) {
        return kMp4CannotCreate;
    }
    m_host.StartRun();
    CInputs inputs;
    std::wstring failed;
    if (const int code = inputs.Open({input}, failed); code != 0) {
        return Fail(m_host, failed, code);
    }
    COutMovie movie;
    if (const int code = WithinMemory([&] { return BuildSeparation(inputs.Movie(0), video, movie); }); code != 0) {
        return Fail(m_host, io::ForDisplay(input), code);
    }
    return WriteAndFinish(m_host, movie, inputs, output);
}

int CMp4CreatorOpe::Run(const std::wstring& video, const std::wstring& sound, const std::wstring& output)
{
    if (NamesAnInput(output, {video, sound})) {
        return kMp4CannotCreate;
    }
    m_host.StartRun();
    CInputs inputs;
    std::wstring failed;
    if (const int code = inputs.Open({video, sound}, failed); code != 0) {
        return Fail(m_host, failed, code);
    }
    COutMovie movie;
    if (const int code = WithinMemory([&] { return BuildUnion(inputs.Movie(0), inputs.Movie(1), movie); }); code != 0) {
        return Fail(m_host, io::ForDisplay(code == kMp4NoVideo ? video : sound), code);
    }
    return WriteAndFinish(m_host, movie, inputs, output);
}

int CMp4LinkerOpe::Run(const std::vector<std::wstring>& paths, const std::wstring& output)
{
    if (paths.empty()) {
        return 0;
    }
    if (NamesAnInput(output, paths)) {
        return kMp4CannotCreate;
    }
    m_host.StartRun();
    CInputs inputs;
    std::wstring failed;
    if (const int code = inputs.Open(paths, failed); code != 0) {
        return Fail(m_host, failed, code);
    }
    COutMovie movie;
    size_t failedPart = 0;
    std::string why;
    if (const int code = WithinMemory([&] { return BuildLink(inputs.Movies(), movie, failedPart, why); }); code != 0) {
        return Fail(m_host, io::ForDisplay(paths[failedPart]) + L": " + io::Utf8ToWide(why), code);
    }
    return WriteAndFinish(m_host, movie, inputs, output);
}

int CMp4ExtractOpe::Run(const std::wstring& input, const std::wstring& output, int64_t fromMs, int64_t toMs,
                        bool keyStart)
{
    if (NamesAnInput(output, {input})) {
        return kMp4CannotCreate;
    }
    m_host.StartRun();
    CInputs inputs;
    std::wstring failed;
    if (const int code = inputs.Open({input}, failed); code != 0) {
        return Fail(m_host, failed, code);
    }
    COutMovie movie;
    CCutLayout cut;
    const int code = WithinMemory([&] { return BuildExtract(inputs.Movie(0), fromMs, toMs, keyStart, movie, cut); });
    if (code != 0) {
        return Fail(m_host, io::ForDisplay(input), code == kLayoutEmpty ? kSectionHoldsNoData : code);
    }
    return WriteAndFinish(m_host, movie, inputs, output);
}

int CMp4ExtractOpe::RunSections(const std::wstring& input, const std::wstring& output,
                                const std::vector<std::pair<int64_t, int64_t>>& sections, bool keyStart)
{
    if (NamesAnInput(output, {input}) || sections.empty()) {
        return kMp4CannotCreate;
    }
    m_host.StartRun();
    CInputs inputs;
    std::wstring failed;
    if (const int code = inputs.Open({input}, failed); code != 0) {
        return Fail(m_host, failed, code);
    }
    std::vector<CMp4Movie> parts;
    COutMovie movie;
    size_t section = 0;
    std::string why;
    const int code = WithinMemory(
        [&] { return BuildSections(inputs.Movie(0), sections, keyStart, parts, movie, section, why); });
    if (code != 0) {
        const auto& [from, to] = sections.at(std::min(section, sections.size() - 1));
        std::wstring detail = io::ForDisplay(input) + L": section " + std::to_wstring(section + 1) + L" (" +
                              ClockText(from) + L" – " + (to < 0 ? std::wstring(L"end") : ClockText(to)) + L")";
        if (!why.empty()) {
            detail += L": " + io::Utf8ToWide(why);
        }
        return Fail(m_host, detail,
                    code == kLayoutEmpty          ? kSectionHoldsNoData
                    : code == kLayoutTracksDiffer ? kSectionTracksDiffer
                                                  : code);
    }
    return WriteAndFinish(m_host, movie, inputs, output);
}

namespace {

int PlanOnMovie(const CMp4Movie& source, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    COutMovie movie;
    CCutLayout cut;
    const int code = WithinMemory([&] { return BuildExtract(source, fromMs, toMs, false, movie, cut); });
    if (code != 0) {
        return code == kLayoutEmpty ? kSectionHoldsNoData : code;
    }
    plan = CCutPlan{};
    plan.askedFromMs = fromMs;
    plan.askedToMs = toMs < 0 ? static_cast<int64_t>(source.DurationSeconds() * 1000) : toMs;
    plan.startMs = cut.startMs;
    plan.endMs = cut.endMs;
    plan.start = cut.atAskedTime ? CutStart::AtAskedTime
                 : cut.byVideo   ? CutStart::KeyFrameBefore
                                 : CutStart::SoundFrameBefore;
    for (const auto& [kind, samples] : cut.streams) {
        plan.streams.push_back({io::Utf8ToWide(kind), samples});
    }
    WithinMemory([&] {
        plan.expectedBytes = PredictedSize(movie);
        return 0;
    });
    return 0;
}

} // namespace

int PlanMp4Cut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    CDecMP4 reader;
    if (const int code = reader.Open(input); code != 0) {
        return code;
    }
    return PlanOnMovie(reader.Movie(), fromMs, toMs, plan);
}

int OpenMp4Planner(const std::wstring& input, CPlanFunction& planner)
{
    auto reader = std::make_shared<CDecMP4>();
    if (const int code = reader->Open(input); code != 0) {
        return code;
    }
    planner = [reader](int64_t fromMs, int64_t toMs, CCutPlan& plan) { return PlanOnMovie(reader->Movie(), fromMs, toMs, plan); };
    return 0;
}

} // namespace clipwerk::ops
