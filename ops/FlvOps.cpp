#include "FlvOps.h"

#include "io/FileIo.h"
#include "OpsCommon.h"
#include "core/PathNames.h"
#include "core/Texts.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace clipwerk::ops {

namespace {
// Codes of the library for an output it cannot create.
constexpr int kFlvCannotCreate = 9002;
constexpr int kFileCannotOpen = 9001;
constexpr int kAviCannotCreate = 9006;
// An output name whose extension is not the one of what the run writes.
constexpr int kExtensionDoesNotFit = 9027;

// The library's code for a join it refuses.
constexpr int kFlvJoinRefused = 9021;

// Codes of the library for a range that holds no tag: a start after the end, and none.
constexpr int kFlvStartAfterEnd = 9022;
constexpr int kFlvSectionEmpty = 9026;

// The library takes unsigned 32-bit milliseconds; a time beyond that is past every tag, and
// a missing end (< 0) is the end of the file.
uint32_t ToLibraryTime(int64_t ms)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX));
}

uint32_t ToLibraryEnd(int64_t ms)
{
    return ms < 0 ? UINT32_MAX : ToLibraryTime(ms);
}

// The plan of a cut of an opened file; the run and the plan alone both go through here.
int PlanOpened(const CFlvFile& file, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    CFlvCutPlan cut;
    const int code = file.PlanExtract(ToLibraryTime(fromMs), ToLibraryEnd(toMs), cut);
    if (code == kFlvStartAfterEnd || code == kFlvSectionEmpty) {
        return kSectionHoldsNoData;
    }
    if (code != 0) {
        return code;
    }
    plan = CCutPlan{};
    plan.askedFromMs = fromMs;
    plan.askedToMs = toMs < 0 ? cut.endMs : toMs;
    plan.startMs = cut.startMs;
    plan.endMs = cut.endMs;
    plan.start = !cut.startsBeforeAskedTime ? CutStart::AtAskedTime
                 : cut.hasVideo             ? CutStart::KeyFrameBefore
                                            : CutStart::SoundFrameBefore;
    if (cut.hasVideo) {
        plan.streams.push_back({L"video", cut.videoFrames});
    }
    if (cut.hasAudio) {
        plan.streams.push_back({L"audio", cut.audioFrames});
    }
    plan.expectedBytes = cut.bytes;
    return 0;
}

// The library is a shared object with its own copy of the output mechanism: each run hands
// it the process's one replace switch, so callers set that switch in one place.
void StartFlvRun(COpeHost& host)
{
    CFlvFile::SetOutputReplacing(safeout::IsReplacing());
    // The library's own lines under a numbered error come in the interface's language.
    CFlvFile::SetMessagesInEnglish(!IsJapaneseUi());
    host.StartRun();
}

// The common tail of every run. The library drops a failed output itself, so the output
// name keeps what it had. detail is the library's own account of the failure, for hosts
// that show it.
int EndRun(COpeHost& host, int code, const std::wstring& detail)
{
    host.ShowError(L"", code);
    if (code != 0 && !detail.empty()) {
        host.ShowErrorDetail(detail);
    }
    host.FinishRun();
    return code;
}
} // namespace

bool CFlvOpeBase::OnProgress(int index, int count)
{
    m_host.SetProgress(Percent(static_cast<unsigned>(index), static_cast<unsigned>(count)));
    return m_host.IsIdle();
}

std::wstring CFlvCutterOpe::OutputFor(const std::wstring& output, bool video, const std::wstring& input)
{
    return GetPathWithoutExt(output) + (video ? std::wstring(L".avi") : SoundExtension(input));
}

std::wstring CFlvCutterOpe::SoundExtension(const std::wstring& input)
{
    // Only the tag headers up to the first audio tag are read.
    io::CFileReader file;
    uint8_t header[9];
    if (file.Open(input) != 0 || !file.ReadAt(0, header, sizeof header)) {
        return L".mp3";
    }
    int64_t pos = int64_t{(uint32_t{header[5]} << 24) | (uint32_t{header[6]} << 16) | (uint32_t{header[7]} << 8) |
                          header[8]} + 4;
    uint8_t tag[12];
    while (file.ReadAt(pos, tag, sizeof tag)) {
        if (tag[0] == 8) {
            switch (tag[11] >> 4) {
            case 10:
                return L".aac";
            case 0:
            case 3:
            case 7:
            case 8:
                return L".wav";
            default:
                return L".mp3";
            }
        }
        pos += 11 + int64_t{(uint32_t{tag[1]} << 16) | (uint32_t{tag[2]} << 8) | tag[3]} + 4;
    }
    return L".mp3";
}

int CFlvCutterOpe::Run(const std::wstring& input, const std::wstring& output, bool video)
{
    if (NamesAnInput(output, {input})) {
        return video ? kAviCannotCreate : kFileCannotOpen;
    }
    // The file is written in the format its name says, or not at all: an MP3 under ".wav"
    // or an AAC under ".mp3" would be taken for what it is not.
    const std::wstring fitting = GetExtensionOf(OutputFor(output, video, input));
    if (GetExtensionOf(output) != fitting) {
        StartFlvRun(m_host);
        return EndRun(m_host, kExtensionDoesNotFit,
                      PickText(L"この出力は " + fitting + L" のファイルになります。出力ファイル名の拡張子を " + fitting +
                                   L" にしてください。",
                               L"This output is a " + fitting + L" file: give the output name the extension " +
                                   fitting + L"."));
    }
    StartFlvRun(m_host);
    int code = 0;
    std::wstring detail;
    {
        CFlvFile file;
        code = file.Open(input);
        if (code == 0) {
            code = video ? file.SaveAVI(output, this) : file.SaveAudio(output, this);
        }
        detail = file.GetErrorMessageFormatted();
    }
    return EndRun(m_host, code, detail);
}

int CFlvLinkerOpe::Run(const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    if (inputs.size() < 2) {
        return 0;
    }
    if (NamesAnInput(output, inputs)) {
        return kFlvCannotCreate;
    }
    StartFlvRun(m_host);
    int code = 0;
    std::wstring detail;
    {
        // The joined files lend their tags to the main file: they die after it.
        std::vector<std::unique_ptr<CFlvFile>> joined;
        auto main = std::make_unique<CFlvFile>();
        code = main->Open(inputs[0]);
        const CFlvFile* failed = main.get();
        for (size_t i = 1; code == 0 && i < inputs.size(); ++i) {
            joined.push_back(std::make_unique<CFlvFile>());
            code = joined.back()->Open(inputs[i]);
            failed = joined.back().get();
            if (code == 0) {
                code = main->Add(joined.back().get(), true);
                failed = main.get();
                if (code == kFlvJoinRefused) {
                    // Parts that differ in what a decoder needs: the file, then the difference.
                    detail = io::ForDisplay(inputs[i]) + L": " + main->GetErrorMessageFormatted();
                    code = kJoinMismatch;
                    failed = nullptr;
                }
            }
        }
        if (code == 0) {
            code = main->SaveAs(output, this);
            failed = main.get();
        }
        if (failed) {
            detail = failed->GetErrorMessageFormatted();
        }
        main.reset();
        joined.clear();
    }
    return EndRun(m_host, code, detail);
}

int CFlvExtractOpe::Run(const std::wstring& input, const std::wstring& output, int64_t startMs,
                        int64_t endMs)
{
    if (NamesAnInput(output, {input})) {
        return kFlvCannotCreate;
    }
    StartFlvRun(m_host);
    int code = 0;
    std::wstring detail;
    {
        CFlvFile file;
        code = file.Open(input);
        CCutPlan plan;
        if (code == 0) {
            code = PlanOpened(file, startMs, endMs, plan);
        }
        if (code == 0 && m_report) {
            m_report(plan);
        }
        if (code == 0) {
            code = file.Extract(ToLibraryTime(startMs), ToLibraryEnd(endMs));
        }
        if (code == 0) {
            code = file.SaveAs(output, this);
        }
        detail = file.GetErrorMessageFormatted();
    }
    return EndRun(m_host, code, detail);
}

int CFlvExtractOpe::RunSections(const std::wstring& input, const std::wstring& output,
                                const std::vector<std::pair<int64_t, int64_t>>& sections)
{
    if (NamesAnInput(output, {input}) || sections.empty()) {
        return kFlvCannotCreate;
    }
    StartFlvRun(m_host);
    int code = 0;
    std::wstring detail;
    {
        // Each section is the input opened once more and cut; the first takes the others'
        // tags on loan, so it dies before them.
        std::vector<std::unique_ptr<CFlvFile>> parts;
        const CFlvFile* failed = nullptr;
        for (const auto& [from, to] : sections) {
            parts.push_back(std::make_unique<CFlvFile>());
            failed = parts.back().get();
            code = parts.back()->Open(input);
            if (code == 0) {
                code = parts.back()->Extract(ToLibraryTime(from), ToLibraryEnd(to));
                code = code == kFlvStartAfterEnd || code == kFlvSectionEmpty ? kSectionHoldsNoData : code;
            }
            if (code == 0 && parts.size() > 1) {
                failed = parts.front().get();
                code = parts.front()->Add(parts.back().get(), true);
            }
            if (code != 0) {
                break;
            }
        }
        if (code == 0) {
            failed = parts.front().get();
            code = parts.front()->SaveAs(output, this);
        }
        if (code != 0 && failed != nullptr) {
            detail = failed->GetErrorMessageFormatted();
        }
        parts.front().reset();
        parts.clear();
    }
    return EndRun(m_host, code, detail);
}

int CFlvExtractOpe::ChooseInput(const std::wstring& input, CFieldTime& start, CFieldTime& end)
{
    start = {};
    end = {};
    CCutPlan whole;
    const int code = PlanFlvCut(input, 0, -1, whole);
    if (code != 0) {
        return code;
    }
    // Whole milliseconds, without a detour through floating point.
    auto fields = [](int64_t ms) {
        CFieldTime t;
        t.hours = static_cast<int32_t>(ms / 3600000);
        t.minutes = static_cast<int32_t>(ms / 60000 % 60);
        t.seconds = static_cast<int32_t>(ms / 1000 % 60);
        t.milliseconds = static_cast<int32_t>(ms % 1000);
        return t;
    };
    end = fields(whole.endMs);
    return 0;
}

int PlanFlvCut(const std::wstring& input, int64_t fromMs, int64_t toMs, CCutPlan& plan)
{
    CFlvFile::SetMessagesInEnglish(!IsJapaneseUi());
    CFlvFile file;
    const int code = file.Open(input);
    return code != 0 ? code : PlanOpened(file, fromMs, toMs, plan);
}

int OpenFlvPlanner(const std::wstring& input, CPlanFunction& planner)
{
    CFlvFile::SetMessagesInEnglish(!IsJapaneseUi());
    auto file = std::make_shared<CFlvFile>();
    if (const int code = file->Open(input); code != 0) {
        return code;
    }
    planner = [file](int64_t fromMs, int64_t toMs, CCutPlan& plan) { return PlanOpened(*file, fromMs, toMs, plan); };
    return 0;
}

} // namespace clipwerk::ops
