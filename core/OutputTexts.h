#pragma once

#include <string>

// The detail lines that say why an output could not be written, in the system's language.
namespace clipwerk {

// For a failure code of io::CFileWriter (kOutputNotRegular, kOutputExists, an errno value);
// empty for 0.
std::wstring OutputProblemText(int code);
// For an output that names one of the inputs (also through a link).
std::wstring OutputIsInputText();
// The detail for a failed run whose own detail is empty: why its output failed, when the
// file layer recorded a failure since the run began, when output (if given) names an
// entry that no output may replace, or when a file appeared under output during the run
// (existedAtStart false); empty otherwise. Forgets the record.
std::wstring TakeOutputProblemDetail(const std::wstring& output = {}, bool existedAtStart = true);

} // namespace clipwerk
