#include "Sections.h"

#include "core/PathNames.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <map>
#include <sstream>

namespace clipwerk::ops {

namespace {

std::wstring Trim(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

bool AllDigits(const std::wstring& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::wstring Widen(const std::string& text)
{
    // The lists' numbers and separators are ASCII; a name keeps its bytes one by one, which is
    // enough to carry it through (it only names a section).
    return std::wstring(text.begin(), text.end());
}

std::vector<std::wstring> SplitOn(const std::wstring& text, wchar_t separator, size_t maxFields)
{
    std::vector<std::wstring> fields;
    size_t begin = 0;
    while (fields.size() + 1 < maxFields) {
        const size_t at = text.find(separator, begin);
        if (at == std::wstring::npos) {
            break;
        }
        fields.push_back(Trim(text.substr(begin, at - begin)));
        begin = at + 1;
    }
    fields.push_back(Trim(text.substr(begin)));
    return fields;
}

std::vector<std::wstring> Words(const std::wstring& text)
{
    std::vector<std::wstring> words;
    std::wistringstream in(text);
    std::wstring word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

bool Fail(CSectionError& error, const std::wstring& origin, const std::wstring& why)
{
    error.detail = origin + L": " + why;
    return false;
}

bool TwoTimes(const std::wstring& from, const std::wstring& to, const std::wstring& origin, CSection& section,
              CSectionError& error)
{
    if (!ParseSectionTime(from, section.fromMs)) {
        return Fail(error, origin, L"\"" + from + L"\" is no time (seconds or H:MM:SS.mmm)");
    }
    if (!ParseSectionTime(to, section.toMs)) {
        return Fail(error, origin, L"\"" + to + L"\" is no time (seconds or H:MM:SS.mmm)");
    }
    section.origin = origin;
    return true;
}

// Windows tools save lists as UTF-8 with a byte order mark, or as UTF-16 ("Unicode") with
// one: the mark belongs to no line, and UTF-16 becomes UTF-8.
std::string WithoutByteOrderMark(const std::string& text)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return text.substr(3);
    }
    const bool little = text.compare(0, 2, "\xFF\xFE") == 0;
    if (!little && text.compare(0, 2, "\xFE\xFF") != 0) {
        return text;
    }
    std::string utf8;
    for (size_t at = 2; at + 1 < text.size(); at += 2) {
        const auto lo = static_cast<uint8_t>(text[little ? at : at + 1]);
        const auto hi = static_cast<uint8_t>(text[little ? at + 1 : at]);
        const unsigned unit = lo | (hi << 8);
        // Only the numbers and separators are read; a name's other letters just pass through.
        if (unit < 0x80) {
            utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
            utf8 += static_cast<char>(0xC0 | (unit >> 6));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (unit >> 12));
            utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return utf8;
}

} // namespace

bool ParseSectionTime(const std::wstring& text, int64_t& ms)
{
    const std::wstring t = Trim(text);
    const size_t dot = t.find(L'.');
    const std::wstring whole = t.substr(0, dot);
    const std::wstring fraction = dot == std::wstring::npos ? L"" : t.substr(dot + 1);
    if (dot != std::wstring::npos && !AllDigits(fraction)) {
        return false;
    }
    const std::vector<std::wstring> fields = SplitOn(whole, L':', 4);
    if (fields.size() > 3) {
        return false;
    }
    int64_t seconds = 0;
    for (size_t k = 0; k < fields.size(); ++k) {
        // The first field may be long (90 seconds, 100 hours); minutes and seconds after a
        // colon have two digits at most and stay below 60.
        const std::wstring& field = fields[k];
        if (!AllDigits(field) || field.size() > (k == 0 ? 9u : 2u)) {
            return false;
        }
        const int64_t value = std::stoll(field);
        if (k > 0 && value >= 60) {
            return false;
        }
        seconds = seconds * 60 + value;
    }
    // The fraction to whole milliseconds, rounded: "0.0005" is 1 ms.
    int64_t fractionMs = 0;
    if (!fraction.empty()) {
        const std::wstring digits = (fraction + L"0000").substr(0, 4);
        fractionMs = (std::stoll(digits) + 5) / 10;
    }
    ms = seconds * 1000 + fractionMs;
    return true;
}

bool ParseRangeArgument(const std::wstring& text, const std::wstring& origin, CSection& section, CSectionError& error)
{
    const size_t dash = text.find(L'-');
    if (dash == std::wstring::npos || text.find(L'-', dash + 1) != std::wstring::npos) {
        return Fail(error, origin, L"\"" + text + L"\" is not FROM-TO");
    }
    return TwoTimes(text.substr(0, dash), text.substr(dash + 1), origin, section, error);
}

bool ParseSectionList(const std::string& text, std::vector<CSection>& sections, CSectionError& error)
{
    std::istringstream in(WithoutByteOrderMark(text));
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::wstring line = Trim(Widen(raw));
        const std::wstring origin = L"line " + std::to_wstring(number);
        if (line.empty() || line[0] == L'#') {
            continue;
        }
        CSection section;
        if (line.find(L',') != std::wstring::npos) {
            const std::vector<std::wstring> fields = SplitOn(line, L',', 3);
            int64_t ignored = 0;
            if (sections.empty() && !ParseSectionTime(fields[0], ignored) && number == 1) {
                continue;   // a CSV header: "start,end,name"
            }
            if (fields.size() < 2 || !TwoTimes(fields[0], fields[1], origin, section, error)) {
                return fields.size() < 2 ? Fail(error, origin, L"a CSV line is start,end[,name]") : false;
            }
            section.name = fields.size() > 2 ? fields[2] : L"";
        } else {
            const std::vector<std::wstring> words = Words(line);
            if (words.size() != 2 && words.size() != 3) {
                return Fail(error, origin, L"a line is FROM TO, FROM TO ACTION or FROM,TO[,NAME]");
            }
            if (!TwoTimes(words[0], words[1], origin, section, error)) {
                return false;
            }
            if (words.size() == 3) {
                if (!AllDigits(words[2]) || words[2].size() > 1 || words[2][0] > L'3') {
                    return Fail(error, origin, L"the action \"" + words[2] + L"\" is not 0, 1, 2 or 3");
                }
                if (words[2] != L"0") {
                    continue;   // mute, scene and commercial marks cut nothing
                }
            }
        }
        sections.push_back(section);
    }
    return true;
}

bool CheckSections(const std::vector<CSection>& sections, int64_t durationMs, CSectionError& error)
{
    if (sections.empty()) {
        error.detail = L"the list holds no section";
        return false;
    }
    for (const CSection& s : sections) {
        if (s.toMs <= s.fromMs) {
            return Fail(error, s.origin,
                        L"the end " + ClockText(s.toMs) + L" is not after the start " + ClockText(s.fromMs));
        }
        if (s.toMs > durationMs) {
            return Fail(error, s.origin,
                        L"the end " + ClockText(s.toMs) + L" lies beyond the end of the file, " + ClockText(durationMs));
        }
    }
    std::vector<const CSection*> sorted;
    for (const CSection& s : sections) {
        sorted.push_back(&s);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const CSection* a, const CSection* b) { return a->fromMs < b->fromMs; });
    for (size_t k = 1; k < sorted.size(); ++k) {
        if (sorted[k]->fromMs < sorted[k - 1]->toMs) {
            return Fail(error, sorted[k]->origin, L"the section overlaps the one of " + sorted[k - 1]->origin);
        }
    }
    return true;
}

std::vector<CSection> SectionsOutside(const std::vector<CSection>& sections, int64_t durationMs)
{
    std::vector<CSection> sorted = sections;
    std::sort(sorted.begin(), sorted.end(), [](const CSection& a, const CSection& b) { return a.fromMs < b.fromMs; });
    std::vector<CSection> outside;
    int64_t at = 0;
    for (const CSection& s : sorted) {
        if (s.fromMs > at) {
            outside.push_back({at, s.fromMs, L"", L"before " + s.origin});
        }
        at = std::max(at, s.toMs);
    }
    if (at < durationMs) {
        outside.push_back({at, durationMs, L"", L"the end"});
    }
    return outside;
}

CSectionsPlanned PlanSectionOutputs(const CPlanFunction& plan, std::vector<CSection> sections, bool remove, bool each,
                                    bool joinedBuilt)
{
    CSectionsPlanned result;
    CCutPlan whole;
    if ((result.code = plan(0, -1, whole)) != 0) {
        return result;
    }
    for (CSection& section : sections) {
        if (section.toMs < 0) {
            section.toMs = whole.endMs;
        }
    }
    CSectionError error;
    if (!CheckSections(sections, whole.endMs, error)) {
        return {kSectionListInvalid, error.detail, {}, {}};
    }
    if (remove) {
        sections = SectionsOutside(sections, whole.endMs);
        if (sections.empty()) {
            return {kSectionHoldsNoData, L"the sections cover the whole file", {}, {}};
        }
    }
    if (!each && sections.size() > 1 && !joinedBuilt) {
        return {kJoinedSectionsUnsupported, L"", {}, {}};
    }
    for (const CSection& section : sections) {
        CSectionOutput out;
        out.fromMs = section.fromMs;
        out.toMs = section.toMs >= whole.endMs ? -1 : section.toMs;
        if (const int code = plan(out.fromMs, out.toMs, out.plan); code != 0) {
            return {code, section.origin, {}, {}};
        }
        result.outputs.push_back(out);
    }
    if (!each && result.outputs.size() > 1) {
        result.outputs = JoinOverlapping(result.outputs, plan, &result.merged);
    }
    return result;
}

std::vector<CSectionOutput> JoinOverlapping(const std::vector<CSectionOutput>& outputs, const CPlanFunction& plan,
                                            std::vector<CMergedSection>* merged)
{
    if (outputs.empty()) {
        return {};
    }
    std::vector<CSectionOutput> joined{outputs.front()};
    for (size_t k = 1; k < outputs.size(); ++k) {
        CSectionOutput& last = joined.back();
        const CSectionOutput& next = outputs[k];
        if (next.plan.startMs >= last.plan.startMs && next.plan.startMs < last.plan.endMs && last.toMs >= 0) {
            if (merged != nullptr) {
                merged->push_back({k, next.plan.startMs});
            }
            last.toMs = next.toMs;
            CCutPlan whole;
            if (plan(last.fromMs, last.toMs, whole) == 0) {
                last.plan = whole;
            } else {
                last.plan.endMs = next.plan.endMs;
            }
            continue;
        }
        joined.push_back(next);
    }
    return joined;
}

std::wstring NumberedName(const std::wstring& base, const std::wstring& ext, size_t index)
{
    wchar_t number[32];
    std::swprintf(number, 32, L"-%03zu", index + 1);
    return GetPathWithoutExt(base) + number + ext;
}

bool ParseSizeLimit(const std::wstring& text, int64_t& bytes)
{
    std::wstring digits = Trim(text);
    int shift = 0;
    if (!digits.empty()) {
        switch (std::towupper(digits.back())) {
        case L'K': shift = 10; break;
        case L'M': shift = 20; break;
        case L'G': shift = 30; break;
        default: break;
        }
    }
    if (shift != 0) {
        digits.pop_back();
    }
    if (!AllDigits(digits) || digits.size() > 15) {
        return false;
    }
    const int64_t value = std::stoll(digits);
    if (value <= 0 || value > (INT64_MAX >> 1 >> shift)) {
        return false;
    }
    bytes = value << shift;
    return true;
}

// ---- split ----------------------------------------------------------------------------

namespace {

// The input's key frames and parts as the plans find them, each plan made once.
class CParts {
public:
    explicit CParts(const CPlanFunction& plan) : m_plan(plan) {}

    // The plan of the whole input; its first stream of video (else its first stream) is the
    // one whose count shows what a part holds.
    int Whole(CCutPlan& whole)
    {
        const int code = m_plan(0, -1, whole);
        for (const CStreamCut& stream : whole.streams) {
            if (stream.kind == L"video" || m_kind.empty()) {
                m_kind = stream.kind;
            }
        }
        return code;
    }

    // The key frame at or before ms (the start a cut from ms gets); -1 when none is found.
    int64_t KeyAtOrBefore(int64_t ms) { return Rest(ms).code == 0 ? Rest(ms).plan.startMs : -1; }

    // The time to ask a cut from so that it starts at the key frame a plan showed starting at
    // ms: ms, or the millisecond after where the frame's real time lies a fraction after the
    // whole millisecond shown (29.97 frames a second: 100.1 ms is shown 100), as a cut from
    // 100 ms starts at the key frame before.
    int64_t AskFor(int64_t ms)
    {
        if (Rest(ms).code != 0 || Rest(ms).plan.startMs == ms) {
            return ms;
        }
        return Rest(ms + 1).code == 0 && Rest(ms + 1).plan.startMs == ms ? ms + 1 : ms;
    }

    // The frames (or sound units) from the key frame a plan showed starting at ms to the end.
    int64_t UnitsFrom(int64_t ms)
    {
        const CRest& rest = Rest(AskFor(ms));
        return rest.code == 0 ? Units(rest.plan) : 0;
    }

    // The part from the key frame start to the key frame next (-1: to the end). Times are
    // whole milliseconds and a frame's real time may lie a fraction either side of next: the
    // end asked is the one that leaves the part exactly the frames before next, so no frame
    // comes in two parts and none in neither.
    int Part(int64_t start, int64_t next, CCutPlan& plan, int64_t& askedEnd)
    {
        // A search asks for the same part more than once.
        if (const auto found = m_parts.find({start, next}); found != m_parts.end()) {
            plan = found->second.plan;
            askedEnd = found->second.askedEnd;
            return found->second.code;
        }
        CPart part;
        part.askedEnd = next;
        if (next < 0) {
            const CRest& rest = Rest(AskFor(start));   // the same plan
            part.code = rest.code;
            part.plan = rest.plan;
        } else {
            const int64_t wanted = UnitsFrom(start) - UnitsFrom(next);
            for (const int64_t end : {next, next - 1, next + 1}) {
                part.askedEnd = end;
                part.code = m_plan(AskFor(start), end, part.plan);
                if (part.code != 0 || Units(part.plan) == wanted) {
                    break;
                }
            }
        }
        plan = part.plan;
        askedEnd = part.askedEnd;
        m_parts.emplace(std::make_pair(start, next), part);
        return part.code;
    }

private:
    struct CRest {
        int code = 0;
        CCutPlan plan;
    };
    struct CPart {
        int code = 0;
        CCutPlan plan;
        int64_t askedEnd = -1;
    };

    const CRest& Rest(int64_t ms)
    {
        auto found = m_rests.find(ms);
        if (found == m_rests.end()) {
            CRest rest;
            rest.code = m_plan(ms, -1, rest.plan);
            found = m_rests.emplace(ms, rest).first;
        }
        return found->second;
    }

    int64_t Units(const CCutPlan& plan) const
    {
        for (const CStreamCut& stream : plan.streams) {
            if (stream.kind == m_kind) {
                return stream.samples;
            }
        }
        return 0;
    }

    const CPlanFunction& m_plan;
    std::wstring m_kind;
    std::map<int64_t, CRest> m_rests;
    std::map<std::pair<int64_t, int64_t>, CPart> m_parts;
};

// The parts between the given starts, each planned; the last runs to the end.
CSplitResult PartsFrom(CParts& parts, const std::vector<int64_t>& starts)
{
    CSplitResult result;
    for (size_t k = 0; k < starts.size(); ++k) {
        CSplitPart part;
        part.fromMs = parts.AskFor(starts[k]);
        const int64_t next = k + 1 < starts.size() ? starts[k + 1] : -1;
        result.code = parts.Part(starts[k], next, part.plan, part.toMs);
        if (result.code != 0) {
            result.parts.clear();
            return result;
        }
        // Asked 1 ms on so as to start at its key frame, the part starts where it was meant to.
        if (part.fromMs != starts[k] && part.plan.startMs == starts[k]) {
            part.plan.askedFromMs = starts[k];
            part.plan.start = CutStart::AtAskedTime;
        }
        result.parts.push_back(part);
    }
    return result;
}

CSplitResult SplitAtMultiples(const CPlanFunction& plan, int64_t stepMs, int64_t count)
{
    CParts parts(plan);
    CCutPlan whole;
    CSplitResult result;
    result.code = parts.Whole(whole);
    if (result.code != 0) {
        return result;
    }
    std::vector<int64_t> starts{whole.startMs};
    for (int64_t k = 1; count > 0 ? k < count : true; ++k) {
        const int64_t at = count > 0 ? whole.endMs * k / count : k * stepMs;
        if (at >= whole.endMs) {
            break;
        }
        // A key frame starts a part only when the part before it holds a frame: sound ahead
        // of the first frame makes no part of its own.
        const int64_t key = parts.KeyAtOrBefore(at);
        if (key > starts.back() && parts.UnitsFrom(starts.back()) > parts.UnitsFrom(key)) {
            starts.push_back(key);
        }
    }
    return PartsFrom(parts, starts);
}

// Where a part of a split by size ends: the key frame end (-1: none after start fits), the
// part's bytes up to it, and the bytes with the frames up to the next key frame.
struct CPartEnd {
    int64_t end = -1;
    int64_t fitting = 0;
    int64_t over = 0;
};

// A time t, seen from a part starting at the key frame start: the key frame at or before t,
// and whether the part up to that key frame is within the limit. A key frame with no frame
// between start and it counts as within: a part ends only after a frame.
struct CProbe {
    bool within = true;
    bool counted = false;   // a part up to the key frame was planned: bytes are its size
    int64_t key = -1;
    int64_t bytes = 0;
};

int Probe(CParts& parts, int64_t start, int64_t t, int64_t limitBytes, CProbe& probe)
{
    probe = CProbe{};
    probe.key = parts.KeyAtOrBefore(t);
    if (probe.key <= start || parts.UnitsFrom(start) == parts.UnitsFrom(probe.key)) {
        return 0;
    }
    CCutPlan part;
    int64_t askedEnd = -1;
    if (const int code = parts.Part(start, probe.key, part, askedEnd); code != 0) {
        return code;
    }
    probe.counted = true;
    probe.bytes = part.expectedBytes;
    probe.within = part.expectedBytes <= limitBytes;
    return 0;
}

// The bytes of the part from start to the key frame at or before t grow with t, so "within
// the limit" holds for the times before one time and for none from it on: the part ends at
// the key frame of the last time within. Each probe is a plan of the rest of the input, so
// the search makes few: a first probe a little past where the bytes of the rest say the
// limit lies (further on, in growing strides, while the probes stay within); then, around
// the start s of the cut found past the limit, probes at s + 1 ms (where that key frame
// begins, when nothing comes before it) and at s - 1 ms (the key frame before it: within
// the limit, the part's end is found). After a few such steps back it halves.
int FindPartEnd(CParts& parts, int64_t start, int64_t endMs, int64_t restBytes, int64_t limitBytes, CPartEnd& found)
{
    // lo is within (start is, by definition), hi is not: the whole rest passes the limit.
    int64_t lo = start;
    int64_t hi = endMs;
    CProbe atLo;
    atLo.key = start;
    int64_t hiKey = -1;   // where the cut of the probe that set hi starts; -1 while none did
    bool triedAfter = false;
    bool triedBefore = false;
    const double perMs = static_cast<double>(restBytes) / static_cast<double>(std::max<int64_t>(1, endMs - start));
    int64_t next = start + static_cast<int64_t>(static_cast<double>(limitBytes) / perMs * 1.05) + 1;
    int64_t stride = std::max<int64_t>(1, (next - start) / 16);
    int stepsBack = 0;
    constexpr int kMostStepsBack = 4;
    while (hi - lo > 1) {
        int64_t t = lo + (hi - lo) / 2;
        if (hiKey < 0) {
            t = next;
        } else if (!triedAfter && hiKey + 1 > lo && hiKey + 1 < hi) {
            t = hiKey + 1;
            triedAfter = true;
        } else if (!triedBefore && stepsBack < kMostStepsBack && hiKey - 1 > lo) {
            t = hiKey - 1;
            triedBefore = true;
            ++stepsBack;
        }
        t = std::clamp(t, lo + 1, hi - 1);
        CProbe probe;
        if (const int code = Probe(parts, start, t, limitBytes, probe); code != 0) {
            return code;
        }
        if (probe.within) {
            lo = t;
            atLo = probe;
            next = t + stride;
            stride *= 2;
        } else {
            hi = t;
            if (probe.key != hiKey) {
                hiKey = probe.key;
                triedAfter = false;
                triedBefore = false;
            }
        }
    }
    found = CPartEnd{};
    found.end = atLo.counted ? atLo.key : -1;
    found.fitting = atLo.counted ? atLo.bytes : 0;
    found.over = restBytes;
    if (hi < endMs) {
        CProbe atHi;
        if (const int code = Probe(parts, start, hi, limitBytes, atHi); code != 0) {
            return code;
        }
        found.over = atHi.bytes;
    }
    return 0;
}

std::wstring PartName(size_t index, int64_t fromMs)
{
    return L"part " + std::to_wstring(index + 1) + L" (from " + ClockText(fromMs) + L")";
}

} // namespace

CSplitResult PlanSplitEvery(const CPlanFunction& plan, int64_t everyMs)
{
    if (everyMs <= 0) {
        return {kSectionListInvalid, L"--every: the length of a part is 0", {}, {}};
    }
    return SplitAtMultiples(plan, everyMs, 0);
}

CSplitResult PlanSplitParts(const CPlanFunction& plan, int64_t count)
{
    if (count <= 0) {
        return {kSectionListInvalid, L"--parts: the number of parts is 0", {}, {}};
    }
    return SplitAtMultiples(plan, 0, count);
}

CSplitResult PlanSplitSize(const CPlanFunction& plan, int64_t limitBytes)
{
    CParts parts(plan);
    CCutPlan whole;
    CSplitResult result;
    result.code = parts.Whole(whole);
    if (result.code != 0) {
        return result;
    }
    if (whole.expectedBytes <= 0) {
        return {kSizeUnknownForFormat, L"", {}, {}};
    }
    std::vector<int64_t> starts{whole.startMs};
    for (;;) {
        const int64_t start = starts.back();
        CCutPlan rest;
        int64_t askedEnd = -1;
        result.code = parts.Part(start, -1, rest, askedEnd);
        if (result.code != 0) {
            return result;
        }
        if (rest.expectedBytes <= limitBytes) {
            break;   // the last part
        }
        CPartEnd found;
        result.code = FindPartEnd(parts, start, whole.endMs, rest.expectedBytes, limitBytes, found);
        if (result.code != 0) {
            return result;
        }
        const int64_t end = found.end;
        const int64_t fitting = found.fitting;
        const int64_t over = found.over;
        const size_t index = starts.size() - 1;
        if (end < 0) {
            result.code = kPartLargerThanLimit;
            result.detail = PartName(index, start) + L": the frames from its key frame to the next one take " +
                            std::to_wstring(over) + L" bytes, more than the limit of " + std::to_wstring(limitBytes);
            return result;
        }
        // 97 %, in integers. Parts start on key frames: no part can be larger.
        if (fitting * 100 < limitBytes * 97) {
            result.warnings.push_back(PartName(index, start) + L" holds " + std::to_wstring(fitting) +
                                      L" bytes, under 97 % of the limit of " + std::to_wstring(limitBytes) +
                                      L": with the frames up to the next key frame it would take " +
                                      std::to_wstring(over));
        }
        starts.push_back(end);
    }
    CSplitResult planned = PartsFrom(parts, starts);
    planned.warnings = std::move(result.warnings);
    return planned;
}

} // namespace clipwerk::ops
