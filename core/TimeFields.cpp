#include "TimeFields.h"

#include <cwchar>

#include "Texts.h"

#include <cstdint>
#include <limits>
#include <string>

namespace clipwerk {

namespace {

constexpr int32_t kMaxHours = std::numeric_limits<int32_t>::max();

constexpr CTimeFieldRange kSpecs[kTimeFieldCount] = {
    {1081, 0, kMaxHours}, {1082, 0, 59}, {1083, 0, 59}, {1084, 0, 999},
    {1085, 0, kMaxHours}, {1086, 0, 59}, {1087, 0, 59}, {1088, 0, 999},
};

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring NotAnIntegerMessage()
{
    return PickText(L"整数を入力してください。", L"Please enter an integer.");
}

} // namespace

const CTimeFieldRange& GetTimeFieldRange(int field)
{
    return field >= 0 && field < kTimeFieldCount ? kSpecs[field] : kSpecs[0];
}

bool IsTimeFieldValueValid(int field, int64_t value)
{
    const CTimeFieldRange& range = GetTimeFieldRange(field);
    return value >= range.minValue && value <= range.maxValue;
}

std::wstring TimeFieldRangeMessage(int field)
{
    const CTimeFieldRange& range = GetTimeFieldRange(field);
    const std::wstring low = std::to_wstring(range.minValue);
    const std::wstring high = std::to_wstring(range.maxValue);
    return PickText(low + L" から " + high + L" までの整数を入力してください。",
                    L"Please enter an integer between " + low + L" and " + high + L".");
}

CTimeFieldResult ParseMillisecondDigits(int field, const std::wstring& text)
{
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i])) {
        ++i;
    }
    while (end > i && IsBlank(text[end - 1])) {
        --end;
    }
    std::wstring digits = text.substr(i, end - i);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return ParseTimeField(field, text);
    }
    digits.append(3 - digits.size(), L'0');
    return ParseTimeField(field, digits);
}

std::wstring FormatMillisecondDigits(int32_t milliseconds)
{
    wchar_t text[16];
    std::swprintf(text, sizeof text / sizeof text[0], L"%03d", static_cast<int>(milliseconds));
    return text;
}

CTimeFieldResult ParseTimeField(int field, const std::wstring& text)
{
    CTimeFieldResult result;
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i])) {
        ++i;
    }
    while (end > i && IsBlank(text[end - 1])) {
        --end;
    }
    bool negative = false;
    if (i < end && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    if (i == end) {
        result.message = NotAnIntegerMessage();
        return result;
    }
    // Digits beyond the 64-bit range only matter as "too large": saturate.
    int64_t magnitude = 0;
    for (; i < end; ++i) {
        const wchar_t c = text[i];
        if (c < L'0' || c > L'9') {
            result.message = NotAnIntegerMessage();
            return result;
        }
        if (magnitude < (int64_t{1} << 40)) {
            magnitude = magnitude * 10 + (c - L'0');
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (!IsTimeFieldValueValid(field, value)) {
        result.message = TimeFieldRangeMessage(field);
        return result;
    }
    result.ok = true;
    result.value = static_cast<int32_t>(value);
    return result;
}

int64_t TimeToMilliseconds(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds)
{
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

int CExtractTimes::FirstInvalidField() const
{
    for (int field = 0; field < kTimeFieldCount; ++field) {
        if (!IsTimeFieldValueValid(field, values[field])) {
            return field;
        }
    }
    return -1;
}

int64_t CExtractTimes::StartMs() const
{
    return TimeToMilliseconds(values[kStartHours], values[kStartMinutes], values[kStartSeconds],
                              values[kStartMilliseconds]);
}

int64_t CExtractTimes::EndMs() const
{
    return TimeToMilliseconds(values[kEndHours], values[kEndMinutes], values[kEndSeconds],
                              values[kEndMilliseconds]);
}

} // namespace clipwerk
