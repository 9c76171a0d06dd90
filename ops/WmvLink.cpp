#include "WmvLink.h"

#include "CutPlan.h"
#include "WmvCutPlan.h"
#include "OpsCommon.h"
#include "io/FileIo.h"
#include "WmvOutput.h"
#include "core/Texts.h"
#include "io/FileIo.h"
#include "wmf/WmfGuids.h"
#include "wmf/WmfMediaTypes.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <sys/stat.h>

namespace clipwerk::ops {

using namespace wmf;

namespace {
constexpr QWORD kWholeFile = 0xFFFFFFFFFFFFFFFFull;

// One stream of a source as a join sees it: the samples of a later file go into the stream
// of the first file's profile that has their number, so that stream must have their format.
struct CStreamLayout {
    WORD number = 0;
    GUID majorType = GUID_NULL;
    std::vector<BYTE> mediaType; // WM_MEDIA_TYPE followed by its format block
    DWORD bufferWindow = 0;      // milliseconds
};

// The streams of the open source in profile order; false when they cannot be read.
bool LayoutOf(wmv::CDecCompWMV& reader, std::vector<CStreamLayout>& layout)
{
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(reader.GetProfile());
    DWORD count = 0;
    if (!profile || FAILED(profile->GetStreamCount(&count))) {
        return false;
    }
    layout.assign(count, CStreamLayout{});
    for (DWORD i = 0; i < count; ++i) {
        CStreamLayout& stream = layout[i];
        ComPtr<IWMStreamConfig> config;
        ComPtr<IWMMediaProps> props;
        DWORD size = 0;
        if (FAILED(profile->GetStream(i, config.Put())) || FAILED(config->GetStreamNumber(&stream.number)) ||
            FAILED(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(props.Put()))) ||
            FAILED(config->GetBufferWindow(&stream.bufferWindow)) ||
            FAILED(props->GetType(&stream.majorType)) || FAILED(props->GetMediaType(nullptr, &size)) ||
            size < sizeof(WM_MEDIA_TYPE)) {
            return false;
        }
        stream.mediaType.resize(size);
        if (FAILED(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(stream.mediaType.data()), &size))) {
            return false;
        }
    }
    return true;
}

// The file's size in bytes; -1 when it cannot be found.
int64_t FileSize(const std::wstring& path)
{
    struct stat st {};
    return stat(io::WideToUtf8(path).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::wstring FourCc(DWORD code)
{
    std::wstring text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<wchar_t>((code >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : L'?';
    }
    return text;
}

std::wstring Number(long long v) { return std::to_wstring(v); }

std::wstring SoundText(const WAVEFORMATEX& w)
{
    return Number(w.nSamplesPerSec) + L" Hz, " + Number(w.nChannels) + L" ch, " + Number(w.wBitsPerSample) + L" bit";
}

// What a decoder set up for a's samples would get wrong with b's, in words; empty when b's
// samples decode as a's. Rates and frame durations may differ between files of one format
// (a VBR stream's average rate says nothing); what the decoder is set up with may not.
std::wstring FormatDifference(const CStreamLayout& a, const CStreamLayout& b)
{
    WM_MEDIA_TYPE ta;
    WM_MEDIA_TYPE tb;
    std::memcpy(&ta, a.mediaType.data(), sizeof ta);
    std::memcpy(&tb, b.mediaType.data(), sizeof tb);
    const std::wstring stream = PickText(L"ストリーム ", L"stream ") + Number(a.number) + L": ";
    if (!(ta.majortype == tb.majortype)) {
        return stream + PickText(L"種類が異なります", L"another kind of stream");
    }
    const bool complete = a.mediaType.size() >= sizeof ta + ta.cbFormat && b.mediaType.size() >= sizeof tb + tb.cbFormat;
    const BYTE* fa = a.mediaType.data() + sizeof ta;
    const BYTE* fb = b.mediaType.data() + sizeof tb;
    const bool sameBlock = complete && ta.cbFormat == tb.cbFormat;
    auto same = [&](size_t from, size_t to) { return std::memcmp(fa + from, fb + from, to - from) == 0; };
    if (ta.formattype == WMFORMAT_VideoInfo && tb.formattype == WMFORMAT_VideoInfo && complete &&
        ta.cbFormat >= kVideoInfoHeaderSize && tb.cbFormat >= kVideoInfoHeaderSize) {
        BITMAPINFOHEADER ba;
        BITMAPINFOHEADER bb;
        std::memcpy(&ba, fa + kVideoInfoBitmapOffset, sizeof ba);
        std::memcpy(&bb, fb + kVideoInfoBitmapOffset, sizeof bb);
        if (ba.biCompression != bb.biCompression) {
            return stream + PickText(L"映像コーデック ", L"video codec ") + FourCc(ba.biCompression) + L" / " +
                   FourCc(bb.biCompression);
        }
        if (ba.biWidth != bb.biWidth || ba.biHeight != bb.biHeight) {
            return stream + PickText(L"画像サイズ ", L"picture size ") + Number(ba.biWidth) + L"x" + Number(ba.biHeight) +
                   L" / " + Number(bb.biWidth) + L"x" + Number(bb.biHeight);
        }
        if (ba.biBitCount != bb.biBitCount || !sameBlock || !same(kVideoInfoHeaderSize, ta.cbFormat)) {
            return stream + PickText(L"映像コーデックの設定が異なります", L"other video codec settings");
        }
        return {};
    }
    if (ta.formattype == WMFORMAT_WaveFormatEx && tb.formattype == WMFORMAT_WaveFormatEx && complete &&
        ta.cbFormat >= kWaveFormatExSize && tb.cbFormat >= kWaveFormatExSize) {
        WAVEFORMATEX wa;
        WAVEFORMATEX wb;
        std::memcpy(&wa, fa, sizeof wa);
        std::memcpy(&wb, fb, sizeof wb);
        if (wa.wFormatTag != wb.wFormatTag) {
            wchar_t tags[40];
            std::swprintf(tags, 40, L"0x%04X / 0x%04X", wa.wFormatTag, wb.wFormatTag);
            return stream + PickText(L"音声形式 ", L"sound format ") + tags;
        }
        // A compressed format's sample size is what the decoder makes; writers state it or
        // leave it at 0.
        const bool bitsDiffer = wa.wBitsPerSample != wb.wBitsPerSample && wa.wBitsPerSample != 0 && wb.wBitsPerSample != 0;
        if (wa.nSamplesPerSec != wb.nSamplesPerSec || wa.nChannels != wb.nChannels || bitsDiffer) {
            return stream + PickText(L"音声 ", L"sound ") + SoundText(wa) + L" / " + SoundText(wb);
        }
        if (!sameBlock || !same(kWaveFormatAvgBytesOffset + 4, ta.cbFormat)) {
            return stream + PickText(L"音声コーデックの設定が異なります", L"other sound codec settings");
        }
        return {};
    }
    if (!(ta.subtype == tb.subtype) || !(ta.formattype == tb.formattype) || !sameBlock || !same(0, ta.cbFormat)) {
        return stream + PickText(L"形式が異なります", L"another format");
    }
    return {};
}

// Empty when every stream of the first file has one of the other's with its number, kind
// and format, and the other has no more; else the first difference, in words.
std::wstring LayoutDifference(const std::vector<CStreamLayout>& first, const std::vector<CStreamLayout>& other)
{
    if (first.size() != other.size()) {
        return PickText(L"ストリーム数 ", L"streams ") + Number(static_cast<long long>(first.size())) + L" / " +
               Number(static_cast<long long>(other.size()));
    }
    for (const CStreamLayout& a : first) {
        const auto b = std::find_if(other.begin(), other.end(), [&](const CStreamLayout& s) { return s.number == a.number; });
        if (b == other.end()) {
            return PickText(L"ストリーム ", L"no stream ") + Number(a.number) + PickText(L" がありません", L"");
        }
        if (std::wstring difference = FormatDifference(a, *b); !difference.empty()) {
            return difference;
        }
    }
    return {};
}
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
    m_detail.clear();
    m_result = 0;
    WarnOfMovedStreams(m_host, inputs);
    m_worker.Start(WorkerPriority::Lowest, [this] { LinkThreadProc(); });
    return 0;
}

int CWmvLinkerOpe::Wait()
{
    m_worker.Wait();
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
    m_host.ShowError(m_detail, code);
    m_host.FinishRun();
    m_result = code;
}

int CWmvLinkerOpe::RunLinking()
{
    // 1.-5. the first file sets up the output: its profile, its header
    if (m_reader.Open(m_inputs[0], 0, kWholeFile) != 0) {
        return wmv::kErrWmvOpen;
    }
    // Every later file is written into the first file's streams: a file with other streams
    // would fill them with samples they cannot decode, so it is refused before anything
    // is written, naming it.
    if (const int code = CheckLayouts(); code != 0) {
        return code;
    }
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(m_reader.GetProfile());
    if (!profile || WidenBufferWindows(profile.Get()) != 0 ||
        m_writer.Open(m_output, profile.Get()) == wmv::kErrWmvOutputCreate) {
        return wmv::kErrWmvOutputCreate;
    }
    m_reader.Engine().m_sampleCallback = &CWmvLinkerOpe::LinkSampleProc;
    m_reader.Engine().m_callbackUserData = this;
    if (m_reader.CopyHeader(m_writer.GetHeader()) != 0 || CopyLaterCommands() != 0) {
        return wmv::kErrWmvCodecRead;
    }
    if (m_writer.BeginWriting() != 0) {
        return wmv::kErrWmvBeginWriting;
    }
    // 6. every file in list order, each after the ones before it
    m_seams = CWmvSeams{};
    for (size_t i = 0; i < m_inputs.size() && !m_host.IsIdle(); ++i) {
        m_currentIndex = static_cast<int>(i);
        if (i > 0) {
            if (m_reader.Open(m_inputs[i], 0, kWholeFile) != 0) {
                m_detail = io::ForDisplay(m_inputs[i]);
                return wmv::kErrWmvOpen;
            }
            m_reader.Engine().m_sampleCallback = &CWmvLinkerOpe::LinkSampleProc;
            m_reader.Engine().m_callbackUserData = this;
        }
        if (const int code = PlacePart(i); code != 0) {
            return code;
        }
        if (m_reader.Run() != 0) {
            m_detail = io::ForDisplay(m_inputs[i]);
            return wmv::kErrWmvProcess;
        }
        m_reader.Close();
    }
    return 0;
}

// A file cut short since the check fails the run, as an input that shrinks while it is
// read does. The first file keeps its own times; a later one is moved so that its earliest sample
// lies where the samples written so far end, and after the last of them even when that
// one has no duration.
int CWmvLinkerOpe::PlacePart(size_t index)
{
    if (FileSize(m_inputs[index]) < m_sizes[index]) {
        m_detail = m_inputs[index];
        return wmv::kErrWmvProcess;
    }
    QWORD first = 0;
    if (index > 0 && WmvFirstSampleTime(m_inputs[index], first) != 0) {
        m_detail = io::ForDisplay(m_inputs[index]);
        return wmv::kErrWmvOpen;
    }
    m_seams.BeginPart(first);
    return 0;
}

// The script commands and markers of the later files go into the header, which is written
// before any sample: each moved to where its file will be placed, found from the files'
// first and last samples the way the run places them.
int CWmvLinkerOpe::CopyLaterCommands()
{
    if (!m_laterCommands) {
        return 0;
    }
    CWmvCut whole;
    if (PlanWmvSection(m_inputs[0], 0, -1, whole, false) != 0) {
        return wmv::kErrWmvOpen;
    }
    constexpr int64_t kHnsPerMs = 10'000;
    int64_t end = whole.plan.endMs * kHnsPerMs;   // where the samples written so far end
    wmv::CDecCompWMV later;
    for (size_t i = 1; i < m_inputs.size(); ++i) {
        QWORD first = 0;
        if (WmvFirstSampleTime(m_inputs[i], first) != 0 || PlanWmvSection(m_inputs[i], 0, -1, whole, false) != 0 ||
            later.Open(m_inputs[i], 0, kWholeFile) != 0) {
            return wmv::kErrWmvOpen;
        }
        const int64_t shift = end - static_cast<int64_t>(first);
        const HRESULT hr = later.CopyScripts(m_writer.GetHeader(), shift);
        later.Close();
        if (FAILED(hr)) {
            return wmv::kErrWmvCodecRead;
        }
        end = shift + whole.plan.endMs * kHnsPerMs;
    }
    return 0;
}

// Each stream of the output gets the largest buffer window any file gives it: the samples of
// every file go out in that file's order, so each may run as far ahead as it did there.
int CWmvLinkerOpe::WidenBufferWindows(IWMProfile* profile) const
{
    for (const auto& [number, window] : m_windows) {
        ComPtr<IWMStreamConfig> config;
        DWORD current = 0;
        if (FAILED(profile->GetStreamByNumber(number, config.Put())) || FAILED(config->GetBufferWindow(&current))) {
            continue;
        }
        if (window > current &&
            (FAILED(config->SetBufferWindow(window)) || FAILED(profile->ReconfigStream(config.Get())))) {
            return wmv::kErrWmvOutputCreate;
        }
    }
    return 0;
}

int CWmvLinkerOpe::CheckLayouts()
{
    m_windows.clear();
    m_sizes.assign(m_inputs.size(), -1);
    m_laterCommands = false;
    m_sizes[0] = FileSize(m_inputs[0]);
    std::vector<CStreamLayout> first;
    if (!LayoutOf(m_reader, first)) {
        return wmv::kErrWmvOpen;
    }
    wmv::CDecCompWMV later;
    std::vector<CStreamLayout> layout;
    for (size_t i = 1; i < m_inputs.size(); ++i) {
        if (later.Open(m_inputs[i], 0, kWholeFile) != 0 || !LayoutOf(later, layout)) {
            m_detail = io::ForDisplay(m_inputs[i]);
            return wmv::kErrWmvOpen;
        }
        m_laterCommands = m_laterCommands || later.Engine().HasCommands();
        for (const CStreamLayout& stream : layout) {
            m_windows[stream.number] = std::max(m_windows[stream.number], stream.bufferWindow);
        }
        later.Close();
        m_sizes[i] = FileSize(m_inputs[i]);
        if (const std::wstring difference = LayoutDifference(first, layout); !difference.empty()) {
            m_detail = io::ForDisplay(m_inputs[i]) + L": " + difference;
            return kJoinMismatch;
        }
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
    const QWORD at = self->m_seams.Place(time);
    const HRESULT hr = self->m_writer.WriteStreamSample(stream, at, duration, flags, sample);
    if (hr != S_OK) {
        return hr;
    }
    self->m_seams.Written(at, duration);
    return self->m_host.IsIdle() ? 1 : S_OK;
}

} // namespace clipwerk::ops
