#include "JoinCheck.h"

#include "core/Texts.h"
#include "io/Endian.h"
#include "io/FileIo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>

namespace clipwerk::ops {

using avifile::AVISTREAMINFO;
using io::BITMAPINFOHEADER;

namespace {

constexpr uint16_t kTagAac = 0x00FF;
constexpr uint16_t kTagHeAac = 0x1610;
constexpr uint16_t kTagAc3 = 0x2000;
constexpr uint16_t kTagDts = 0x2001;

// Two rates count as one when they differ by less than this share: 30000/1001 against
// 2997/100, or a muxer's rounding of a measured rate.
constexpr double kRateTolerance = 0.001;

std::wstring Format(const wchar_t* pattern, ...)
{
    wchar_t text[256];
    va_list args;
    va_start(args, pattern);
    std::vswprintf(text, sizeof text / sizeof text[0], pattern, args);
    va_end(args);
    return text;
}

std::wstring FourCcText(uint32_t fcc)
{
    if (fcc == 0) {
        return L"RGB";
    }
    std::wstring text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<wchar_t>((fcc >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : L'?';
    }
    return text;
}

// FourCCs name a codec whatever their case; "DIB " and "RGB " are the uncompressed 0.
uint32_t NormalFourCc(uint32_t fcc)
{
    if (fcc == avifile::MakeFourCC("DIB ") || fcc == avifile::MakeFourCC("RGB ")) {
        return 0;
    }
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<uint8_t>((fcc >> (8 * i)) & 0xFF);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 'a' + 'A');
        }
        out |= static_cast<uint32_t>(c) << (8 * i);
    }
    return out;
}

std::wstring TagName(uint16_t tag)
{
    switch (tag) {
    case io::WAVE_FORMAT_PCM: return L"PCM";
    case io::WAVE_FORMAT_ADPCM: return L"MS ADPCM";
    case io::WAVE_FORMAT_IEEE_FLOAT: return L"IEEE float";
    case io::WAVE_FORMAT_ALAW: return L"A-law";
    case io::WAVE_FORMAT_MULAW: return L"\u00B5-law";
    case io::WAVE_FORMAT_IMA_ADPCM: return L"IMA ADPCM";
    case io::WAVE_FORMAT_GSM610: return L"GSM 6.10";
    case io::WAVE_FORMAT_MPEG: return L"MPEG audio";
    case io::WAVE_FORMAT_MPEGLAYER3: return L"MP3";
    case kTagAac: return L"AAC";
    case kTagHeAac: return L"HE-AAC";
    case kTagAc3: return L"AC-3";
    case kTagDts: return L"DTS";
    default: return Format(L"0x%04X", tag);
    }
}

// Sound stored as self-describing frames: a decoder takes bitrate and frame size from each
// frame, so neither needs to agree between parts.
bool IsFramedFormat(uint16_t tag)
{
    return tag == io::WAVE_FORMAT_MPEG || tag == io::WAVE_FORMAT_MPEGLAYER3 || tag == kTagAac || tag == kTagHeAac ||
           tag == kTagAc3 || tag == kTagDts;
}

// The bytes after the 18 of a WAVEFORMATEX.
std::vector<uint8_t> Extension(const media::CAudioFormatBlock& f)
{
    return std::vector<uint8_t>(f.Data() + io::kWaveFormatExSize, f.Data() + f.Size());
}

// What an AudioSpecificConfig says a decoder must set up: object type, sampling rate and
// channel configuration. Nothing when the bytes do not hold one.
struct AacConfig {
    uint32_t objectType = 0;
    uint32_t rateIndex = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool operator==(const AacConfig&) const = default;
};

std::optional<AacConfig> ParseAacConfig(const std::vector<uint8_t>& bytes)
{
    size_t bit = 0;
    const auto take = [&](int n) -> std::optional<uint32_t> {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit / 8 >= bytes.size()) {
                return std::nullopt;
            }
            v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    };
    AacConfig c;
    auto object = take(5);
    if (!object) {
        return std::nullopt;
    }
    c.objectType = *object;
    if (c.objectType == 31) {
        auto more = take(6);
        if (!more) {
            return std::nullopt;
        }
        c.objectType = 32 + *more;
    }
    auto index = take(4);
    if (!index) {
        return std::nullopt;
    }
    c.rateIndex = *index;
    if (c.rateIndex == 15) {
        auto explicitRate = take(24);
        if (!explicitRate) {
            return std::nullopt;
        }
        c.rate = *explicitRate;
    }
    auto channels = take(4);
    if (!channels) {
        return std::nullopt;
    }
    c.channels = *channels;
    return c;
}

// The AudioSpecificConfig of an AAC format block: the whole extension of tag 0xFF, what
// follows the 12 bytes of HE-AAC wave information for 0x1610.
std::optional<AacConfig> AacConfigOf(const media::CAudioFormatBlock& f, uint16_t tag)
{
    std::vector<uint8_t> ext = Extension(f);
    if (tag == kTagHeAac) {
        if (ext.size() <= 12) {
            return std::nullopt;
        }
        ext.erase(ext.begin(), ext.begin() + 12);
    }
    return ParseAacConfig(ext);
}

void Append(std::wstring& list, const std::wstring& item)
{
    if (!list.empty()) {
        list += PickText(L"、", L"; ");
    }
    list += item;
}

std::wstring Named(const std::wstring& file, const std::wstring& differences)
{
    return differences.empty() ? std::wstring() : io::ForDisplay(file) + L": " + differences;
}

std::wstring RateText(const AVISTREAMINFO& h)
{
    return h.dwScale != 0 ? Format(L"%.3f", static_cast<double>(h.dwRate) / h.dwScale) : std::wstring(L"?");
}

} // namespace

uint16_t EffectiveFormatTag(const media::CAudioFormatBlock& format)
{
    const uint16_t tag = format.Fields().wFormatTag;
    // The GUID of the sub-format starts at byte 24 of an extensible block with its tag.
    if (tag == io::WAVE_FORMAT_EXTENSIBLE && format.Size() >= 26) {
        return io::GetLE16(format.Data() + 24);
    }
    return tag;
}

std::wstring VideoDifference(const std::wstring& file, const std::vector<uint8_t>& firstFormat,
                             const AVISTREAMINFO& firstHeader, const std::vector<uint8_t>& format,
                             const AVISTREAMINFO& header)
{
    BITMAPINFOHEADER a;
    BITMAPINFOHEADER b;
    std::wstring list;
    if (!io::ParseBitmapInfoHeader(firstFormat.data(), firstFormat.size(), a) ||
        !io::ParseBitmapInfoHeader(format.data(), format.size(), b)) {
        if (firstFormat != format) {
            Append(list, PickText(L"映像フォーマットが異なります", L"another video format"));
        }
        return Named(file, list);
    }
    if (NormalFourCc(a.biCompression) != NormalFourCc(b.biCompression)) {
        Append(list, Format(PickText(L"映像コーデック %ls（先頭のファイルは %ls）", L"video codec %ls, the first file %ls")
                                .c_str(),
                            FourCcText(b.biCompression).c_str(), FourCcText(a.biCompression).c_str()));
    }
    // Uncompressed rows run bottom-up or top-down by the sign of the height.
    const bool rawRows = NormalFourCc(a.biCompression) == 0;
    const bool sameHeight = rawRows ? a.biHeight == b.biHeight : std::abs(a.biHeight) == std::abs(b.biHeight);
    if (a.biWidth != b.biWidth || !sameHeight) {
        Append(list, Format(PickText(L"映像サイズ %d×%d（先頭のファイルは %d×%d）", L"picture %d\u00D7%d, the first file %d\u00D7%d")
                                .c_str(),
                            b.biWidth, b.biHeight, a.biWidth, a.biHeight));
    }
    if (a.biBitCount != b.biBitCount) {
        Append(list, Format(PickText(L"色深度 %u ビット（先頭のファイルは %u ビット）",
                                     L"%u bits per pixel, the first file %u")
                                .c_str(),
                            unsigned{b.biBitCount}, unsigned{a.biBitCount}));
    }
    const double rateA = firstHeader.dwScale != 0 ? static_cast<double>(firstHeader.dwRate) / firstHeader.dwScale : 0;
    const double rateB = header.dwScale != 0 ? static_cast<double>(header.dwRate) / header.dwScale : 0;
    if (std::fabs(rateA - rateB) > kRateTolerance * std::max(rateA, rateB)) {
        Append(list, Format(PickText(L"フレームレート %ls fps（先頭のファイルは %ls fps）", L"%ls fps, the first file %ls fps")
                                .c_str(),
                            RateText(header).c_str(), RateText(firstHeader).c_str()));
    }
    return Named(file, list);
}

std::wstring SoundDifference(const std::wstring& file, const media::CAudioFormatBlock& first,
                             const media::CAudioFormatBlock& other)
{
    const io::WAVEFORMATEX& a = first.Fields();
    const io::WAVEFORMATEX& b = other.Fields();
    const uint16_t tagA = EffectiveFormatTag(first);
    const uint16_t tagB = EffectiveFormatTag(other);
    std::wstring list;
    if (tagA != tagB) {
        Append(list, Format(PickText(L"音声形式 %ls（先頭のファイルは %ls）", L"sound %ls, the first file %ls").c_str(),
                            TagName(tagB).c_str(), TagName(tagA).c_str()));
        return Named(file, list); // rate and layout mean different things in different formats
    }
    if (a.nSamplesPerSec != b.nSamplesPerSec) {
        Append(list, Format(PickText(L"サンプリング周波数 %u Hz（先頭のファイルは %u Hz）", L"%u Hz, the first file %u Hz")
                                .c_str(),
                            b.nSamplesPerSec, a.nSamplesPerSec));
    }
    if (a.nChannels != b.nChannels) {
        Append(list, Format(PickText(L"%u チャンネル（先頭のファイルは %u チャンネル）", L"%u channels, the first file %u")
                                .c_str(),
                            unsigned{b.nChannels}, unsigned{a.nChannels}));
    }
    if (IsFramedFormat(tagA)) {
        if (tagA == io::WAVE_FORMAT_MPEG && first.Size() >= 20 && other.Size() >= 20 &&
            io::GetLE16(first.Data() + 18) != io::GetLE16(other.Data() + 18)) {
            // fwHeadLayer: layer I, II and III are different decoders
            Append(list, PickText(L"MPEG オーディオのレイヤーが異なります", L"another MPEG audio layer"));
        }
        if (tagA == kTagAac || tagA == kTagHeAac) {
            const auto ca = AacConfigOf(first, tagA);
            const auto cb = AacConfigOf(other, tagB);
            if (ca && cb && !(*ca == *cb)) {
                Append(list, PickText(L"AAC の設定（プロファイル・周波数・チャンネル）が異なります",
                                      L"another AAC configuration (profile, rate or channels)"));
            }
        }
        return Named(file, list);
    }
    if (a.wBitsPerSample != b.wBitsPerSample) {
        Append(list, Format(PickText(L"%u ビット（先頭のファイルは %u ビット）", L"%u bits per sample, the first file %u")
                                .c_str(),
                            unsigned{b.wBitsPerSample}, unsigned{a.wBitsPerSample}));
    }
    if (a.nBlockAlign != b.nBlockAlign) {
        Append(list, Format(PickText(L"ブロック %u バイト（先頭のファイルは %u バイト）",
                                     L"blocks of %u bytes, the first file %u")
                                .c_str(),
                            unsigned{b.nBlockAlign}, unsigned{a.nBlockAlign}));
    }
    std::vector<uint8_t> extA = Extension(first);
    std::vector<uint8_t> extB = Extension(other);
    if (a.wFormatTag == io::WAVE_FORMAT_EXTENSIBLE && extA.size() >= 6 && extB.size() >= 6) {
        // The channel mask (bytes 2 to 5) only names the speakers; the layout of the
        // samples is the same.
        std::fill(extA.begin() + 2, extA.begin() + 6, 0);
        std::fill(extB.begin() + 2, extB.begin() + 6, 0);
    }
    // A plain block against an extensible one of the same sub-format holds the same
    // samples; codec data is compared between blocks of one kind.
    if (list.empty() && a.wFormatTag == b.wFormatTag && extA != extB) {
        Append(list, PickText(L"コーデックの設定が異なります", L"other codec settings"));
    }
    return Named(file, list);
}

} // namespace clipwerk::ops
