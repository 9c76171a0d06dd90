#include "Commands.h"

#include "core/ErrorCatalogue.h"
#include "core/TimeFields.h"
#include "io/FileIo.h"
#include "ops/OpsCommon.h"
#include "preview/FrameDecoder.h"

#include <cinttypes>
#include <cstdio>
#include <cwctype>

namespace clipwerk::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& text, int status = kExitFailed)
{
    std::fprintf(stderr, "clipwerk-cli: %s\n", text.c_str());
    return status;
}

// Plain seconds with up to three decimals ("12", "1.5"), as scripts write times.
bool ParseSeconds(const std::wstring& text, int64_t& ms)
{
    int64_t whole = 0;
    int64_t fraction = 0;
    int digits = 0;
    size_t i = 0;
    for (; i < text.size() && iswdigit(text[i]) && i < 12; ++i) {
        whole = whole * 10 + (text[i] - L'0');
    }
    if (i == 0) {
        return false;
    }
    if (i < text.size() && text[i] == L'.') {
        for (++i; i < text.size() && iswdigit(text[i]) && digits < 3; ++i, ++digits) {
            fraction = fraction * 10 + (text[i] - L'0');
        }
        if (digits == 0) {
            return false;
        }
    }
    if (i != text.size()) {
        return false;
    }
    for (; digits < 3; ++digits) {
        fraction *= 10;
    }
    ms = whole * 1000 + fraction;
    return true;
}

} // namespace

int RunPicture(const CCliArgs& args)
{
    if (args.inputs.size() != 1 || !args.at || args.output.empty()) {
        return Fail("picture takes FILE --at TIME [--key] -o OUT.png", kExitUsage);
    }
    int64_t atMs = 0;
    if (!ParseSeconds(*args.at, atMs)) {
        const CClockParse at = ParseClockTime(*args.at, true);
        if (!at.ok) {
            return Fail("--at: " + io::WideToUtf8(at.message), kExitUsage);
        }
        atMs = TimeToMilliseconds(at.time.hours, at.time.minutes, at.time.seconds, at.time.milliseconds);
    }
    if (ops::PathExists(args.output) && !args.force) {
        return Fail(io::WideToUtf8(io::ForDisplay(args.output)) + " exists; use --force to replace it");
    }

    std::unique_ptr<preview::CPacketSource> source;
    int code = preview::OpenPackets(args.inputs[0], source);
    if (code != 0) {
        const CErrorPopupText popup = BuildErrorPopup(code == preview::kNoVideo ? 1006 : 1002, args.inputs[0]);
        PrintErr(popup.caption + L"\n" + popup.message + L"\n");
        return kExitFailed;
    }
    if (source->Packets().empty()) {
        return Fail("the file holds no picture");
    }
    preview::CFramePick pick = preview::PickFrame(source->Packets(), atMs);
    if (args.key) {
        pick.frame = pick.key;
    }
    preview::CFrameDecoder decoder;
    code = decoder.Open(source->Track());
    if (code == preview::kNoDecoder) {
        return Fail("no picture for this codec");
    }
    preview::CPicture picture;
    if (code != 0 || decoder.Decode(*source, pick, picture) != 0) {
        return Fail("the frame at that time does not decode");
    }
    code = preview::WritePng(picture, args.output);
    if (code != 0) {
        return Fail(io::WideToUtf8(io::ForDisplay(args.output)) + ": cannot be written");
    }
    if (!args.quiet) {
        const int64_t shown = source->Packets()[pick.frame].timeMs;
        std::fprintf(stderr, "clipwerk-cli: frame %zu at %" PRId64 " ms%s\n", pick.frame, shown,
                     pick.frame == pick.key ? " (a key frame)" : "");
    }
    return kExitOk;
}

} // namespace clipwerk::cli
