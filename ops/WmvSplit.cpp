#include "WmvCutPlan.h"
#include "WmvSplit.h"

#include "OpsCommon.h"
#include "WmvOutput.h"
#include "core/PathNames.h"
#include "wmf/WmfGuids.h"


namespace clipwerk::ops {

using namespace wmf;
using wmv::kErrWmvNoStream;
using wmv::kErrWmvOpen;
using wmv::kErrWmvOutputCreate;
using wmv::kErrWmvProcess;
using wmv::kErrWmvSetInfo;

namespace {
constexpr QWORD kWholeFile = 0xFFFFFFFFFFFFFFFFull;
// A source without the video a video operation needs: said as such, rather than as the
// runtime's general 8204 (which stays for a missing sound stream).
constexpr int kErrNoVideoStream = 1350;

// The last stream of the major type in profile order, or -1.
int LastStreamOf(wmv::CWMVCopy& engine, const GUID& type)
{
    int found = -1;
    for (DWORD i = 0; i < engine.m_streamCount && i < engine.m_streamTypes.size(); ++i) {
        if (engine.m_streamTypes[i] == type) {
            found = engine.m_streamNumbers[i];
        }
    }
    return found;
}

// The configuration of stream number of profile, taken out with every stream of it.
HRESULT TakeStream(IWMProfile* profile, wmv::CWMVCopy& engine, WORD number, ComPtr<IWMStreamConfig>& config)
{
    HRESULT hr = profile->GetStreamByNumber(number, config.Put());
    for (DWORD i = 0; SUCCEEDED(hr) && i < engine.m_streamCount; ++i) {
        hr = profile->RemoveStreamByNumber(engine.m_streamNumbers[i]);
    }
    return hr;
}
} // namespace

// ---- separation ------------------------------------------------------------------------

CWmvCutterOpe::~CWmvCutterOpe()
{
    Wait();
}

std::wstring CWmvCutterOpe::OutputFor(const std::wstring& output, bool video)
{
    return GetPathWithoutExt(output) + (video ? L".wmv" : L".wma");
}

int CWmvCutterOpe::Run(const std::wstring& input, const std::wstring& output, bool video)
{
    const int code = Start(input, output, video);
    return code != 0 ? code : Wait();
}

int CWmvCutterOpe::Start(const std::wstring& input, const std::wstring& output, bool video)
{
    Wait();
    if (NamesAnInput(output, {input})) {
        return kErrWmvOutputCreate;
    }
    m_output = output;
    m_result = 0;
    WarnOfMovedStreams(m_host, {input});
    m_host.StartRun();
    const int code = PrepareCut(input, output, video);
    if (code != 0) {
        m_host.ShowError(L"", code);
        m_host.FinishRun();
        m_reader.Close();
        m_writer.Discard();
        return code;
    }
    m_worker.Start(WorkerPriority::Lowest, [this] { CutThreadProc(); });
    return 0;
}

int CWmvCutterOpe::Wait()
{
    m_worker.Wait();
    return m_result;
}

int CWmvCutterOpe::PrepareCut(const std::wstring& input, const std::wstring& output, bool video)
{
    // 1. the whole source
    if (m_reader.Open(input, 0, kWholeFile) != 0) {
        return kErrWmvOpen;
    }
    // 2.-3. the kept stream: the last of its kind in profile order
    const GUID& type = video ? WMMEDIATYPE_Video : WMMEDIATYPE_Audio;
    m_keptStream = LastStreamOf(m_reader.Engine(), type);
    if (m_keptStream < 0) {
        return video ? kErrNoVideoStream : kErrWmvNoStream;
    }
    // 4. a profile of exactly that stream, numbered 1, in the source's own format
    ComPtr<IWMProfile> profile = ComPtr<IWMProfile>::Attach(m_reader.GetProfile());
    if (!profile) {
        return kErrWmvSetInfo;
    }
    ComPtr<IWMStreamConfig> config;
    HRESULT hr = TakeStream(profile.Get(), m_reader.Engine(), static_cast<WORD>(m_keptStream), config);
    if (SUCCEEDED(hr)) {
        hr = config->SetStreamNumber(1);
    }
    if (SUCCEEDED(hr)) {
        hr = profile->AddStream(config.Get());
    }
    // 5. the writer, 6. the callback, 7. the header information, 8. writing begins
    if (FAILED(hr) || m_writer.Open(output, profile.Get()) == kErrWmvOutputCreate ||
        m_writer.GetHeader() == nullptr) {
        return kErrWmvSetInfo;
    }
    m_reader.Engine().m_sampleCallback = &CWmvCutterOpe::CutSampleProc;
    m_reader.Engine().m_callbackUserData = this;
    hr = m_reader.CopyStreamAttributes(m_writer.GetHeader(), static_cast<WORD>(m_keptStream));
    if (SUCCEEDED(hr)) {
        hr = m_reader.CopyStreamAttributes(m_writer.GetHeader(), 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_reader.CopyCodecInfoOfType(m_writer.GetHeader(), type);
    }
    // The file's script commands belong to its timeline, which the kept stream keeps.
    if (SUCCEEDED(hr)) {
        hr = m_reader.CopyScripts(m_writer.GetHeader());
    }
    if (FAILED(hr) || m_writer.BeginWriting() != 0) {
        return kErrWmvSetInfo;
    }
    return 0;
}

HRESULT CWmvCutterOpe::CutSampleProc(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample, void*,
                                     void* user)
{
    auto* self = static_cast<CWmvCutterOpe*>(user);
    self->m_host.SetProgress(
        Percent(static_cast<double>(time), static_cast<double>(self->m_reader.GetDuration())));
    // A dropped sample passes a stop on as well: a stretch of the other stream's samples
    // (a sound sent ahead of its video) must not keep a stopped run going.
    if (stream != self->m_keptStream || self->m_host.IsIdle()) {
        return self->m_host.IsIdle() ? 1 : S_OK;
    }
    const HRESULT hr = self->m_writer.WriteStreamSample(1, time, duration, flags, sample);
    if (hr != S_OK) {
        return hr;
    }
    return self->m_host.IsIdle() ? 1 : S_OK;
}

void CWmvCutterOpe::CutThreadProc()
{
    int code = m_reader.Run();
    m_reader.Close();
    code = CompleteOrDrop(m_writer, code);
    m_host.ShowError(L"", code);
    m_host.FinishRun();
    m_result = code;
}

// ---- union -----------------------------------------------------------------------------

CWmvCreatorOpe::~CWmvCreatorOpe()
{
    Wait();
}

int CWmvCreatorOpe::Run(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output)
{
    const int code = Start(videoInput, soundInput, output);
    return code != 0 ? code : Wait();
}

int CWmvCreatorOpe::Start(const std::wstring& videoInput, const std::wstring& soundInput, const std::wstring& output)
{
    Wait();
    if (NamesAnInput(output, {videoInput, soundInput})) {
        return kErrWmvOutputCreate;
    }
    m_output = output;
    m_result = 0;
    m_failed = false;
    m_finished = 0;
    WarnOfMovedStreams(m_host, {videoInput, soundInput});
    m_host.StartRun();
    const int code = PrepareCombine(videoInput, soundInput, output);
    if (code != 0) {
        m_host.ShowError(L"", code);
        m_host.FinishRun();
        m_videoReader.Close();
        m_audioReader.Close();
        m_writer.Discard();
        return code;
    }
    m_videoTime = 0;
    m_audioTime = 0;
    m_merge.Begin([this](int source, int64_t time, QWORD duration, DWORD flags, INSSBuffer* sample) {
        // A stop writes nothing more, also of what waits in the queues.
        if (m_host.IsIdle()) {
            m_merge.Stop();
            return S_OK;
        }
        return m_writer.WriteStreamSample(source == 0 ? 1 : 2, static_cast<QWORD>(time), duration, flags, sample);
    });
    const auto videoLength = static_cast<int64_t>(m_videoReader.GetDuration());
    const auto audioLength = static_cast<int64_t>(m_audioReader.GetDuration());
    m_totalLength = audioLength > videoLength ? audioLength : videoLength;
    m_videoWorker.Start(WorkerPriority::Lowest, [this] { SourceThreadProc(true); });
    m_audioWorker.Start(WorkerPriority::Lowest, [this] { SourceThreadProc(false); });
    return 0;
}

int CWmvCreatorOpe::Wait()
{
    m_videoWorker.Wait();
    m_audioWorker.Wait();
    return m_result;
}

int CWmvCreatorOpe::PrepareCombine(const std::wstring& videoInput, const std::wstring& soundInput,
                                   const std::wstring& output)
{
    // 1. both sources whole
    if (m_videoReader.Open(videoInput, 0, kWholeFile) != 0 || m_audioReader.Open(soundInput, 0, kWholeFile) != 0) {
        return kErrWmvOpen;
    }
    // 2. the last video stream of one, the last audio stream of the other
    m_videoStream = LastStreamOf(m_videoReader.Engine(), WMMEDIATYPE_Video);
    m_audioStream = LastStreamOf(m_audioReader.Engine(), WMMEDIATYPE_Audio);
    if (m_videoStream < 0) {
        return kErrNoVideoStream;
    }
    if (m_audioStream < 0) {
        return kErrWmvNoStream;
    }
    // 3.-4. the video source's profile with exactly these two streams, numbered 1 and 2
    ComPtr<IWMProfile> videoProfile = ComPtr<IWMProfile>::Attach(m_videoReader.GetProfile());
    ComPtr<IWMProfile> audioProfile = ComPtr<IWMProfile>::Attach(m_audioReader.GetProfile());
    if (!videoProfile || !audioProfile) {
        return kErrWmvSetInfo;
    }
    ComPtr<IWMStreamConfig> videoConfig;
    ComPtr<IWMStreamConfig> audioConfig;
    HRESULT hr = TakeStream(videoProfile.Get(), m_videoReader.Engine(), static_cast<WORD>(m_videoStream), videoConfig);
    if (SUCCEEDED(hr)) {
        hr = TakeStream(audioProfile.Get(), m_audioReader.Engine(), static_cast<WORD>(m_audioStream), audioConfig);
    }
    if (SUCCEEDED(hr)) {
        hr = videoConfig->SetStreamNumber(1);
    }
    if (SUCCEEDED(hr)) {
        hr = audioConfig->SetStreamNumber(2);
    }
    if (SUCCEEDED(hr)) {
        hr = videoProfile->AddStream(videoConfig.Get());
    }
    if (SUCCEEDED(hr)) {
        hr = videoProfile->AddStream(audioConfig.Get());
    }
    // 5. the writer, 6. the callbacks, 7.-8. header information, 9. writing begins
    if (FAILED(hr) || m_writer.Open(output, videoProfile.Get()) == kErrWmvOutputCreate ||
        m_writer.GetHeader() == nullptr) {
        return kErrWmvSetInfo;
    }
    m_videoReader.Engine().m_sampleCallback = &CWmvCreatorOpe::VideoSampleProc;
    m_videoReader.Engine().m_callbackUserData = this;
    m_audioReader.Engine().m_sampleCallback = &CWmvCreatorOpe::AudioSampleProc;
    m_audioReader.Engine().m_callbackUserData = this;
    IWMHeaderInfo* header = m_writer.GetHeader();
    hr = m_videoReader.CopyStreamAttributes(header, static_cast<WORD>(m_videoStream));
    if (SUCCEEDED(hr)) {
        hr = m_audioReader.CopyStreamAttributes(header, static_cast<WORD>(m_audioStream));
    }
    if (SUCCEEDED(hr)) {
        hr = m_audioReader.CopyStreamAttributes(header, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_videoReader.CopyCodecInfoOfType(header, WMMEDIATYPE_Video);
    }
    if (SUCCEEDED(hr)) {
        hr = m_audioReader.CopyCodecInfoOfType(header, WMMEDIATYPE_Audio);
    }
    if (FAILED(hr) || m_writer.BeginWriting() != 0) {
        return kErrWmvSetInfo;
    }
    return 0;
}

HRESULT CWmvCreatorOpe::VideoSampleProc(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                        void*, void* user)
{
    return static_cast<CWmvCreatorOpe*>(user)->OnSample(true, stream, time, duration, flags, sample);
}

HRESULT CWmvCreatorOpe::AudioSampleProc(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                        void*, void* user)
{
    return static_cast<CWmvCreatorOpe*>(user)->OnSample(false, stream, time, duration, flags, sample);
}

HRESULT CWmvCreatorOpe::OnSample(bool video, WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample)
{
    std::atomic<int64_t>& own = video ? m_videoTime : m_audioTime;
    std::atomic<int64_t>& other = video ? m_audioTime : m_videoTime;
    // 1. every sample of this source moves its time, chosen stream or not
    own = static_cast<int64_t>(time);
    // 2. progress while both sources deliver
    const int64_t otherTime = other.load();
    if (otherTime != -1) {
        m_host.SetProgress(Percent(static_cast<double>(std::min<int64_t>(own.load(), otherTime)),
                                   static_cast<double>(m_totalLength)));
    }
    // 3. samples of other streams are dropped (a stop is passed on all the same, and lets
    //    go the other source if it waits for room)
    if (m_host.IsIdle()) {
        m_merge.Stop();
        return 1;
    }
    if (stream != (video ? m_videoStream : m_audioStream)) {
        return S_OK;
    }
    // 4. the merge writes the sample, or whatever comes before it, or keeps it until the
    //    other source's samples show where it goes
    const bool taken = m_merge.Offer(video ? 0 : 1, static_cast<int64_t>(time), duration, flags, sample);
    // 5. a write that failed ends both sources' runs
    const HRESULT written = m_merge.Result();
    return written != S_OK ? written : taken ? S_OK : 1;
}

void CWmvCreatorOpe::SourceThreadProc(bool video)
{
    wmv::CDecCompWMV& reader = video ? m_videoReader : m_audioReader;
    if (reader.Run() != 0) {
        m_failed = true;
    }
    reader.Close();
    (video ? m_videoTime : m_audioTime) = -1;
    // The other source's queued samples need not wait for this one any more.
    m_merge.Finish(video ? 0 : 1);
    // The source that finishes second writes what is left, then completes the output and
    // the run.
    if (m_finished.fetch_add(1) == 1) {
        const HRESULT written = m_merge.End();
        int code = (m_failed || written != S_OK) && !m_host.IsIdle() ? kErrWmvProcess : 0;
        code = CompleteOrDrop(m_writer, code);
        m_host.ShowError(L"", code);
        m_host.FinishRun();
        m_result = code;
    }
}

} // namespace clipwerk::ops
