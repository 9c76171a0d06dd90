#include "FlvOps.h"

#include "OpsCommon.h"
#include "PathNames.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace clipwerk::ops {

namespace {
// Codes of the library for an output it cannot create.
constexpr int kFlvCannotCreate = 9002;
constexpr int kFileCannotOpen = 9001;
constexpr int kAviCannotCreate = 9006;

// The library takes unsigned 32-bit milliseconds; a time beyond that is past every tag.
uint32_t ToLibraryTime(int64_t ms)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX));
}

// The common tail of every run. The library drops a failed output itself, so the output
// name keeps what it had.
int EndRun(COpeHost& host, int code, const std::wstring& /*output*/)
{
    host.ShowError(L"", code);
    host.FinishRun();
    return code;
}
} // namespace

bool CFlvOpeBase::OnProgress(int index, int count)
{
    m_host.SetProgress(Percent(static_cast<unsigned>(index), static_cast<unsigned>(count)));
    return m_host.IsIdle();
}

std::wstring CFlvCutterOpe::OutputFor(const std::wstring& output, bool video)
{
    return GetPathWithoutExt(output) + (video ? L".avi" : L".mp3");
}

int CFlvCutterOpe::Run(const std::wstring& input, const std::wstring& output, bool video)
{
    if (NamesAnInput(output, {input})) {
        return video ? kAviCannotCreate : kFileCannotOpen;
    }
    m_host.StartRun();
    int code = 0;
    {
        CFlvFile file;
        code = file.Open(input);
        if (code == 0) {
            code = video ? file.SaveAVI(output, this) : file.SaveAudio(output, this);
        }
    }
    return EndRun(m_host, code, output);
}

int CFlvLinkerOpe::Run(const std::vector<std::wstring>& inputs, const std::wstring& output)
{
    if (inputs.size() < 2) {
        return 0;
    }
    if (NamesAnInput(output, inputs)) {
        return kFlvCannotCreate;
    }
    m_host.StartRun();
    int code = 0;
    {
        // The joined files lend their tags to the main file: they die after it.
        std::vector<std::unique_ptr<CFlvFile>> joined;
        auto main = std::make_unique<CFlvFile>();
        code = main->Open(inputs[0]);
        for (size_t i = 1; code == 0 && i < inputs.size(); ++i) {
            joined.push_back(std::make_unique<CFlvFile>());
            code = joined.back()->Open(inputs[i]);
            if (code == 0) {
                code = main->Add(joined.back().get(), true);
            }
        }
        if (code == 0) {
            code = main->SaveAs(output, this);
        }
        main.reset();
        joined.clear();
    }
    return EndRun(m_host, code, output);
}

int CFlvExtractOpe::Run(const std::wstring& input, const std::wstring& output, int64_t startMs,
                        int64_t endMs)
{
    if (NamesAnInput(output, {input})) {
        return kFlvCannotCreate;
    }
    m_host.StartRun();
    int code = 0;
    {
        CFlvFile file;
        code = file.Open(input);
        if (code == 0) {
            code = file.Extract(ToLibraryTime(startMs), ToLibraryTime(endMs));
        }
        if (code == 0) {
            code = file.SaveAs(output, this);
        }
    }
    return EndRun(m_host, code, output);
}

} // namespace clipwerk::ops
