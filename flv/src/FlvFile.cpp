#include "FlvFileState.h"

#include "FlvText.h"
#include "base/OutputFile.h"

#include <algorithm>
#include <cwchar>

CFlvFile::CFlvFile() : m_state(std::make_unique<State>())
{
}

CFlvFile::~CFlvFile()
{
    m_state->working.Free();
    m_state->video.Free();
    m_state->audio.Free();
    m_state->store.Clear();
    m_state->header.reset();
    m_state->meta.reset();
    m_state->source.Close();
}

int CFlvFile::Open(const std::wstring& path)
{
    State& s = *m_state;
    CFlvReadStream& in = s.source;
    // The parsed tags are what is kept; beyond a few open files the descriptor and the read
    // buffer go back until payloads are copied, so that any number of files can be joined.
    struct ParkWhenDone {
        CFlvReadStream& in;
        ~ParkWhenDone() { in.ParkIfCrowded(); }
    } park{in};
    if (!in.Open(path)) {
        s.errors.AddSystemError("FLVファイルOPEN時にエラーが発生しました。", in.LastError());
        return 9001;
    }
    if (!in.SeekEnd()) {
        s.errors.AddSystemError("FLVファイルSEEK時(終端)にエラーが発生しました。", in.LastError());
        return 9003;
    }
    uint64_t fileSize = 0;
    if (!in.Tell(fileSize)) {
        s.errors.AddSystemError("FLVファイルサイズ取得時にエラーが発生しました。", in.LastError());
        return 9004;
    }
    if (!in.Seek(0)) {
        s.errors.AddSystemError("FLVファイル先頭へ移動中にエラーが発生しました。", in.LastError());
        return 9003;
    }
    // The index keeps positions in 48 bits.
    if (fileSize > CFlvTag::kPositionLimit) {
        s.errors.AddCheckError("FLVファイルが扱える大きさ(256TiB)を越えています。");
        return 9013;
    }
    s.header = std::make_unique<CFlvHeader>();
    if (!s.header->Load(in, fileSize)) {
        s.errors.AddCheckError("FLVヘッダ読み込み時にエラーが発生しました。", s.header.get());
        return 9010;
    }
    if (!s.header->HasSignature()) {
        s.errors.AddCheckError("FLVファイルではありません。ヘッダのシグニチャが異なります。");
        return 9011;
    }
    if (!s.header->HasAudio() && !s.header->HasVideo()) {
        s.errors.AddCheckError("FLVヘッダの映像・音声フラグが不正です。");
        return 9012;
    }
    for (;;) {
        uint8_t previousTagSize[4];
        if (in.Read(previousTagSize, 4) != 4) {
            s.errors.AddSystemError("FLVタグサイズ読み込み時にエラーが発生しました。", in.LastError());
            return 9005;
        }
        uint64_t pos = 0;
        if (!in.Tell(pos)) {
            s.errors.AddSystemError("EOFチェック時にファイル位置取得エラーが発生しました。", in.LastError());
            return 9004;
        }
        if (pos == fileSize) {
            break;
        }
        CFlvTag tag;
        CFlvErrorHandler tagErrors;
        if (!tag.Load(in, fileSize, tagErrors)) {
            // A DataSize past the end of the file is what the next size read would meet.
            if (tag.IsPastEnd()) {
                s.errors.AddCheckError("FLVタグサイズ読み込み時にエラーが発生しました。", &tagErrors);
                return 9005;
            }
            s.errors.AddCheckError("FLVタグロード時にエラーが発生しました。", &tagErrors);
            return 9013;
        }
        // The onMetaData tag and other script data are rebuilt or dropped; so is a video tag
        // without a packet, which some muxers write as an end marker, and a tag without body.
        if (tag.GetTagType() == CFlvTag::kScript || tag.IsHeaderOnlyVideo() || tag.IsEmpty()) {
            continue;
        }
        if (CFlvTagStore::Ref ref = 0; !s.store.Append(tag, &in, ref)) {
            s.errors.AddCheckError("FLVタグの数が扱える上限を越えています。");
            return 9013;
        }
    }
    s.store.ShrinkLast();
    // Every tag kept is written, in file order; the list is sized once.
    s.store.AllRefs(s.working.Refs());
    s.DropTrailingEndOfSequence();
    s.MakeFlvTagArrayOfEachType();
    // The header's flags are often written before the muxer knows its streams: the tags
    // say which streams the file has. A stream the header does not announce counts from
    // two frames on (one stray tag is kept as it is, as before).
    if (!s.audio.empty() || !s.video.empty()) {
        const auto present = [](bool announced, size_t frames) { return frames >= (announced ? 1u : 2u); };
        s.header->SetStreams(present(s.header->HasAudio(), s.audio.size()),
                             present(s.header->HasVideo(), s.video.size()));
    }
    if (!s.CheckContentValidity()) {
        return 9014;
    }
    if (s.header->HasAudio()) {
        if (s.audio.size() == 1) {
            s.errors.AddCheckError("音声FLVタグが1つしか存在しないため処理を続行できません。");
            return 9015;
        }
        State::CalculateFlvTagDuration(s.audio);
    }
    if (s.header->HasVideo()) {
        if (s.video.size() == 1) {
            s.errors.AddCheckError("映像FLVタグが1つしか存在しないため処理を続行できません。");
            return 9016;
        }
        State::CalculateFlvTagDuration(s.video);
    }
    s.meta = std::make_unique<CFlvMetaData>();
    s.meta->Build(*s.header, s.audio, s.video, s.PictureSizeOf());
    return 0;
}

void CFlvFile::Close()
{
    m_state->source.Close();
}

std::wstring CFlvFile::GetErrorMessageFormatted() const
{
    const CFlvErrorHandler& e = m_state->errors;
    const int n = e.GetErrorCount();
    auto withCode = [&](int i) {
        std::wstring line = e.GetErrorMessage(i);
        const std::wstring code = e.GetErrorCode(i);
        if (code == L"0") {
            // A read that found fewer bytes than asked for: the file ends there.
            line += L"(" + flvtext::Localize("ファイルが途中で終わっています。") + L")";
        } else if (!code.empty()) {
            const int number = static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
            line += L"( " + code + L" : " + flvtext::SystemErrorText(number) + L")";
        }
        return line;
    };
    if (n == 0) {
        return std::wstring();
    }
    std::wstring text = withCode(n - 1);
    if (n > 1) {
        text += L"\n" + flvtext::Localize("詳細エラー:");
        for (int i = n - 2; i >= 0; --i) {
            text += L"\n" + withCode(i);
        }
    }
    return text;
}

CFlvHeader* CFlvFile::GetFlvHeader() const
{
    return m_state->header.get();
}

CFlvMetaData* CFlvFile::GetFlvMetaData() const
{
    return m_state->meta.get();
}

namespace {
// A list as tag pointers, in the vector that keeps it for the caller.
const std::vector<CFlvTag*>& ViewOf(const CFlvTagList& list, std::vector<CFlvTag*>& view)
{
    view.assign(list.begin(), list.end());
    return view;
}
} // namespace

const std::vector<CFlvTag*>& CFlvFile::GetFlvTagArray() const
{
    return ViewOf(m_state->working, m_state->workingView);
}

const std::vector<CFlvTag*>& CFlvFile::GetVideoTagArray() const
{
    return ViewOf(m_state->video, m_state->videoView);
}

const std::vector<CFlvTag*>& CFlvFile::GetAudioTagArray() const
{
    return ViewOf(m_state->audio, m_state->audioView);
}

// ---- private operations -----------------------------------------------------------

void CFlvFile::State::DropTrailingEndOfSequence()
{
    // An end of sequence after the last frame ends the file; a join would end it too early.
    // Only the tail after the last picture changes: it is edited in place.
    size_t lastFrame = working.size();
    for (size_t i = working.size(); i-- > 0;) {
        if (working[i]->GetTagType() == CFlvTag::kVideo && working[i]->IsCodedFrame()) {
            lastFrame = i;
            break;
        }
    }
    std::vector<CFlvTagStore::Ref>& refs = working.Refs();
    const auto tail = refs.begin() + static_cast<std::ptrdiff_t>(lastFrame == working.size() ? 0 : lastFrame + 1);
    refs.erase(std::remove_if(tail, refs.end(), [this](CFlvTagStore::Ref r) { return store[r].IsEndOfSequence(); }),
               refs.end());
}

void CFlvFile::State::MakeFlvTagArrayOfEachType()
{
    // Sized once: a list grown by doubling holds up to twice its tags, and both copies while
    // it moves.
    size_t frames[2] = {0, 0};
    for (const CFlvTag* t : working) {
        if (t->IsCodedFrame()) {
            ++frames[t->GetTagType() == CFlvTag::kVideo ? 0 : 1];
        }
    }
    video.Free();
    audio.Free();
    video.Reserve(frames[0]);
    audio.Reserve(frames[1]);
    AddFramesFrom(0);
}

void CFlvFile::State::AddFramesFrom(size_t first)
{
    // Sequence headers and end-of-sequence packets are no frames: they stay in the working
    // list only, so that durations, counts and key frames are those of the frames.
    size_t frames[2] = {0, 0};
    for (size_t i = first; i < working.size(); ++i) {
        if (const CFlvTag* t = working[i]; t->IsCodedFrame()) {
            ++frames[t->GetTagType() == CFlvTag::kVideo ? 0 : 1];
        }
    }
    video.Reserve(video.size() + frames[0]);
    audio.Reserve(audio.size() + frames[1]);
    for (size_t i = first; i < working.size(); ++i) {
        const CFlvTag* t = working[i];
        if (!t->IsCodedFrame()) {
            continue;
        }
        if (t->GetTagType() == CFlvTag::kAudio) {
            audio.push_back(working.RefAt(i));
        } else if (t->GetTagType() == CFlvTag::kVideo) {
            video.push_back(working.RefAt(i));
        }
    }
}

bool CFlvFile::State::CheckContentValidity()
{
    if (working.empty()) {
        errors.AddCheckError("FLVファイルに映像データ・音声データが含まれていません。");
        return false;
    }
    if (header->HasAudio() && audio.empty()) {
        errors.AddCheckError("FLVヘッダと音声データの関係に不整合があります。");
        return false;
    }
    if (header->HasVideo() && video.empty()) {
        errors.AddCheckError("FLVヘッダと映像データの関係に不整合があります。");
        return false;
    }
    return true;
}

namespace {
// The median of the forward steps between the stored timestamps of tags (the one at half
// their number in sorted order; 0 when there is none), counted in two passes over a
// histogram of the high and then the low 16 bits, so that no copy of the steps is kept.
int32_t MedianForwardStep(const CFlvTagList& tags)
{
    auto step = [&](size_t i) { return static_cast<int32_t>(tags[i + 1]->GetTimeStamp() - tags[i]->GetTimeStamp()); };
    const size_t n = tags.size();
    std::vector<uint32_t> counts(size_t{1} << 16, 0);
    size_t forward = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (const int32_t s = step(i); s >= 0) {
            ++counts[static_cast<uint32_t>(s) >> 16];
            ++forward;
        }
    }
    if (forward == 0) {
        return 0;
    }
    // Which high half holds the step of rank forward / 2, and its rank among those.
    size_t rank = forward / 2;
    uint32_t high = 0;
    while (rank >= counts[high]) {
        rank -= counts[high++];
    }
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t i = 0; i + 1 < n; ++i) {
        if (const int32_t s = step(i); s >= 0 && (static_cast<uint32_t>(s) >> 16) == high) {
            ++counts[static_cast<uint32_t>(s) & 0xFFFF];
        }
    }
    uint32_t low = 0;
    while (rank >= counts[low]) {
        rank -= counts[low++];
    }
    return static_cast<int32_t>((high << 16) | low);
}
} // namespace

void CFlvFile::State::CalculateFlvTagDuration(const CFlvTagList& tags)
{
    const size_t n = tags.size();
    if (n == 0) {
        return;
    }
    // Steps between stored timestamps (each tag's time is still the one it was loaded
    // with), taken modulo 2^32 so that a wrap of the 32-bit time is a small forward step.
    // A step backwards (a muxer that restarted its clock) would make the time run back; the
    // tag before it lasts the stream's usual step instead.
    const int32_t usual = MedianForwardStep(tags);
    tags[0]->time = tags[0]->GetTimeStamp();
    uint32_t stamp = tags[0]->GetTimeStamp();
    for (size_t i = 0; i + 1 < n; ++i) {
        const uint32_t next = tags[i + 1]->GetTimeStamp();
        const auto stored = static_cast<int32_t>(next - stamp);
        stamp = next;
        const int64_t step = stored >= 0 ? stored : usual;
        tags[i]->duration = static_cast<uint32_t>(step);
        tags[i + 1]->time = tags[i]->time + step;
    }
    // The last tag lasts the average spacing of the stream.
    const int64_t span = tags[n - 1]->time - tags[0]->time;
    tags[n - 1]->duration = n > 1 ? static_cast<uint32_t>(span / static_cast<int64_t>(n - 1)) : 0;
}

bool CFlvFile::State::IsSourceFile(const std::wstring& path) const
{
    uint64_t device = 0;
    uint64_t inode = 0;
    if (!FlvRegularFileIdentity(path, device, inode)) {
        return false;
    }
    if (source.IsSameFile(device, inode)) {
        return true;
    }
    bool found = false;
    const CFlvReadStream* checked = &source;
    store.ForEachSource([&](const CFlvReadStream* from) {
        if (from && from != checked) {
            found = found || from->IsSameFile(device, inode);
            checked = from;
        }
    });
    return found;
}

void CFlvFile::SetMessagesInEnglish(bool english)
{
    flvtext::SetEnglish(english);
}

void CFlvFile::SetOutputReplacing(bool replacing)
{
    safeout::SetReplacing(replacing);
}
