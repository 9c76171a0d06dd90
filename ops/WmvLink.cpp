#include "WmvLink.h"

#include "OpsCommon.h"
#include "io/FileIo.h"
#include "WmvOutput.h"
#include "wmf/WmfGuids.h"
#include "wmf/WmfMediaTypes.h"

#include <algorithm>
#include <cstring>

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

// Whether samples of b decode as samples of a. Rates, frame durations and picture sizes in
// bytes may differ between files of one format; what the decoder is set up with may not.
bool IsSameFormat(const CStreamLayout& a, const CStreamLayout& b)
{
    WM_MEDIA_TYPE ta;
    WM_MEDIA_TYPE tb;
    std::memcpy(&ta, a.mediaType.data(), sizeof ta);
    std::memcpy(&tb, b.mediaType.data(), sizeof tb);
    if (!(ta.majortype == tb.majortype) || !(ta.subtype == tb.subtype) || !(ta.formattype == tb.formattype) ||
        ta.cbFormat != tb.cbFormat || a.mediaType.size() < sizeof ta + ta.cbFormat ||
        b.mediaType.size() < sizeof tb + tb.cbFormat) {
        return false;
    }
    const BYTE* fa = a.mediaType.data() + sizeof ta;
    const BYTE* fb = b.mediaType.data() + sizeof tb;
    const size_t size = ta.cbFormat;
    auto same = [&](size_t from, size_t to) { return std::memcmp(fa + from, fb + from, to - from) == 0; };
    if (ta.formattype == WMFORMAT_VideoInfo && size >= kVideoInfoHeaderSize) {
        BITMAPINFOHEADER ba;
        BITMAPINFOHEADER bb;
        std::memcpy(&ba, fa + kVideoInfoBitmapOffset, sizeof ba);
        std::memcpy(&bb, fb + kVideoInfoBitmapOffset, sizeof bb);
        return ba.biWidth == bb.biWidth && ba.biHeight == bb.biHeight && ba.biCompression == bb.biCompression &&
               ba.biBitCount == bb.biBitCount && same(kVideoInfoHeaderSize, size); // and the codec's data
    }
    if (ta.formattype == WMFORMAT_WaveFormatEx && size >= kWaveFormatExSize) {
        return same(0, kWaveFormatAvgBytesOffset) && same(kWaveFormatAvgBytesOffset + 4, size);
    }
    return same(0, size);
}

// The same number of streams, and for every stream of the first one of the other's with
// its number, kind and format.
bool IsSameLayout(const std::vector<CStreamLayout>& first, const std::vector<CStreamLayout>& other)
{
    if (first.size() != other.size()) {
        return false;
    }
    return std::all_of(first.begin(), first.end(), [&](const CStreamLayout& a) {
        return std::any_of(other.begin(), other.end(), [&](const CStreamLayout& b) {
            return a.number == b.number && a.majorType == b.majorType && IsSameFormat(a, b);
        });
    });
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
    if (!profile || m_writer.Open(m_output, profile.Get()) == wmv::kErrWmvOutputCreate) {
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

int CWmvLinkerOpe::CheckLayouts()
{
    std::vector<CStreamLayout> first;
    if (!LayoutOf(m_reader, first)) {
        return wmv::kErrWmvOpen;
    }
    wmv::CDecCompWMV later;
    std::vector<CStreamLayout> layout;
    for (size_t i = 1; i < m_inputs.size(); ++i) {
        if (later.Open(m_inputs[i], 0, kWholeFile) != 0 || !LayoutOf(later, layout)) {
            return wmv::kErrWmvOpen;
        }
        later.Close();
        if (!IsSameLayout(first, layout)) {
            m_detail = io::ForDisplay(m_inputs[i]);
            return wmv::kErrWmvLayoutDiffers;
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
    const HRESULT hr = self->m_writer.WriteStreamSample(stream, time, duration, flags, sample);
    if (hr != S_OK) {
        return hr;
    }
    return self->m_host.IsIdle() ? 1 : S_OK;
}

} // namespace clipwerk::ops
