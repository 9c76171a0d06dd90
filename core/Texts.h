#pragma once

#include <string>

// Every user text exists in Japanese and English; one of the two is shown, chosen from the
// system language at every call. Texts live in a compiled-in string table of pairs: the odd
// ID holds the Japanese text, the following even ID the English one.
namespace clipwerk {

// True exactly when the primary language of the system locale is Japanese. The locale is
// LC_ALL, else LC_MESSAGES, else LANG (an empty variable counts as unset); "ja", "ja_JP",
// "ja_JP.UTF-8", "ja_JP@..." are Japanese, everything else (also zh, ko, C) is not.
// Read afresh at every call; nothing is cached.
bool IsJapaneseUi();

// The Japanese text on a Japanese system, the English one otherwise.
std::wstring PickText(const std::wstring& japanese, const std::wstring& english);

// Loads both string-table entries (a missing ID loads as the empty string) and picks one.
std::wstring LoadText(int japaneseId, int englishId);
// The pair that starts at the odd ID japaneseId.
std::wstring LoadTextPair(int japaneseId);

// One string-table entry; the empty string for an ID the table does not hold.
std::wstring LoadString(int id);

// A caption followed by the panel's format word: "Output Dst" + "[" + "AVI or WAV" + "]".
std::wstring CaptionWithWord(int japaneseId, const std::wstring& word);

// The all-files entry every open chooser appends to its filter.
std::wstring AllFilesFilter();

// String-table IDs of the pairs (the Japanese, odd ID; the English text is ID + 1).
namespace ids {
// Captions of the operation panels.
constexpr int kInputAreaCaption = 43001;        // group box 1041
constexpr int kProgressCaption = 43003;         // group box 1067
constexpr int kStopCaption = 43005;             // button 1064
constexpr int kCreatorStatus = 43007;           // status line 1065
constexpr int kCreatorRun = 43009;              // button 1063
constexpr int kCutterStatus = 43011;
constexpr int kCutterVideoRun = 43013;          // button 1061
constexpr int kCutterAudioRun = 43015;          // button 1062
constexpr int kExtractStatus = 43017;
constexpr int kExtractRun = 43019;
constexpr int kExtractRangeCaption = 43021;     // static 1089
constexpr int kHoursUnit = 43023;               // statics 1090, 1091
constexpr int kMinutesUnit = 43025;             // statics 1092, 1093
constexpr int kSecondsUnit = 43027;             // statics 1094, 1095
constexpr int kLinkerStatus = 43029;
constexpr int kLinkerRun = 43031;
constexpr int kLinkerDelete = 43033;            // button 1073
constexpr int kLinkerReset = 43035;             // button 1072
constexpr int kLinkerAdd = 43037;               // button 1071
// Captions followed by "[format word]".
constexpr int kVideoSourceCaption = 43039;      // creator 1051
constexpr int kAudioSourceCaption = 43041;      // creator 1054
constexpr int kOutputCaption = 43043;           // 1057 of every kind
constexpr int kInputCaption = 43045;            // cutter and extract 1051
// Between elapsed and remaining time in the status line.
constexpr int kTimeSeparator = 43065;
// Operation names of the main window's operation list.
constexpr int kOpSeparation = 10091;
constexpr int kOpUnion = 10093;
constexpr int kOpMovieConnection = 10095;
constexpr int kOpMovieExtraction = 10097;
constexpr int kOpAudioConnection = 10099;
constexpr int kOpAudioExtraction = 10101;
// The catalogue's text for codes it does not list.
constexpr int kOtherErrors = 43271;
// The window's questions and notes; %1, %2 stand for names and times.
constexpr int kReplaceQuestion = 43701;         // %1 the output's name, %2 its folder
constexpr int kStoppedHolds = 43703;            // %1 – %2: the span the stopped output holds
constexpr int kStoppedNothing = 43705;          // a stopped run that left no output
constexpr int kStoppedUnknown = 43707;          // a stopped output whose span cannot be read
constexpr int kOutputIsInput = 43709;
constexpr int kNoViewer = 43711;                // %1 the manual's path
constexpr int kDropOtherFormat = 43721;         // %1 the file, %2 its format, %3 the panel's
} // namespace ids

} // namespace clipwerk
