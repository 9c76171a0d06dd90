#pragma once

#include <cstdint>
#include <string>

// The eight time fields of a section extraction (start and end as hours, minutes, seconds,
// milliseconds): their ranges, the check of what the user typed, and the conversion to
// milliseconds.
namespace clipwerk {

enum TimeField : int {
    kStartHours,
    kStartMinutes,
    kStartSeconds,
    kStartMilliseconds,
    kEndHours,
    kEndMinutes,
    kEndSeconds,
    kEndMilliseconds,
    kTimeFieldCount
};

struct CTimeFieldRange {
    int controlId;     // the edit control of the extraction panel, 1081 to 1088
    int32_t minValue;
    int32_t maxValue;
};

// field is one of TimeField; anything else yields the start-hours entry.
const CTimeFieldRange& GetTimeFieldRange(int field);

bool IsTimeFieldValueValid(int field, int64_t value);

// "Please enter an integer between 0 and 59." in the system's language.
std::wstring TimeFieldRangeMessage(int field);

struct CTimeFieldResult {
    bool ok = false;
    int32_t value = 0;
    std::wstring message;   // why the text was refused; empty when ok
};

// Reads a field's text: optional blanks around an optional sign and decimal digits. A text
// that is no integer, or an integer outside the field's range, is refused with its message.
CTimeFieldResult ParseTimeField(int field, const std::wstring& text);

// A milliseconds field holds the digits after the seconds' point, as H:MM:SS.mmm writes
// them: one to three digits are a decimal fraction of a second ("5" is 500 ms, "05" 50 ms,
// "040" 40 ms); anything else is read, and refused, as ParseTimeField reads it.
CTimeFieldResult ParseMillisecondDigits(int field, const std::wstring& text);
// The three digits a milliseconds field shows: 40 → "040".
std::wstring FormatMillisecondDigits(int32_t milliseconds);

// h:m:s.ms in milliseconds; 64-bit, since the hours alone may reach 2^31 − 1.
int64_t TimeToMilliseconds(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds);

// The eight values of an extraction panel, indexed by TimeField, all 0 at start.
struct CExtractTimes {
    int32_t values[kTimeFieldCount] = {};

    // The first field outside its range, or -1 when all are valid.
    int FirstInvalidField() const;
    int64_t StartMs() const;
    int64_t EndMs() const;
};

} // namespace clipwerk
