#include "KeyFrames.h"

#include "io/Endian.h"

#include <cctype>
#include <string>

namespace clipwerk::avifile {

namespace {

std::string Upper(uint32_t fourcc)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>(std::toupper(static_cast<unsigned char>((fourcc >> (8 * i)) & 0xFF)));
    }
    return s;
}

KeyRule RuleOf(const std::string& id)
{
    static const char* const mpeg4[] = {"FMP4", "XVID", "DIVX", "DX50", "MP4V", "M4S2", "3IV2", "XVIX", "RMP4"};
    static const char* const h264[] = {"H264", "X264", "AVC1", "DAVC", "VSSH"};
    for (const char* m : mpeg4) {
        if (id == m) {
            return KeyRule::Mpeg4Visual;
        }
    }
    for (const char* h : h264) {
        if (id == h) {
            return KeyRule::H264;
        }
    }
    return KeyRule::AllKey;
}

} // namespace

KeyRule KeyRuleFor(uint32_t handler, const std::vector<uint8_t>& format)
{
    if (format.size() >= 20) {
        const KeyRule rule = RuleOf(Upper(io::GetLE32(format.data() + 16)));
        if (rule != KeyRule::AllKey) {
            return rule;
        }
    }
    return RuleOf(Upper(handler));
}

bool IsKeyPayload(KeyRule rule, const uint8_t* data, size_t size)
{
    if (rule == KeyRule::AllKey) {
        return true;
    }
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const uint8_t code = data[i + 3];
        if (rule == KeyRule::Mpeg4Visual && code == 0xB6) {
            return i + 4 < size && (data[i + 4] >> 6) == 0; // the first VOP decides
        }
        if (rule == KeyRule::H264 && (code & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

} // namespace clipwerk::avifile
