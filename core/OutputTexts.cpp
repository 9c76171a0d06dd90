#include "OutputTexts.h"

#include "io/FileIo.h"
#include "Texts.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace clipwerk {

std::wstring OutputProblemText(int code)
{
    switch (code) {
    case 0:
        return {};
    case io::kOutputNotRegular:
        return PickText(L"出力先は通常のファイルではありません（デバイス、パイプ、フォルダなど）。そのまま残します。",
                        L"The output is not a regular file (a device, a pipe, a folder, ...); it is left as it is.");
    case io::kOutputExists:
    case EEXIST:
        return PickText(L"出力ファイルが既にあります（実行中に作られました）。置き換えません。",
                        L"The output file exists (it appeared during the run); it is not replaced.");
    default:
        return PickText(L"出力ファイルを書き込めませんでした: ", L"The output file could not be written: ") +
               io::Utf8ToWide(std::strerror(code));
    }
}

std::wstring OutputIsInputText()
{
    return PickText(L"出力ファイルが入力ファイルと同じです。入力ファイルは上書きできません。",
                    L"The output file is one of the input files; an input is never overwritten.");
}

std::wstring TakeOutputProblemDetail(const std::wstring& output, bool existedAtStart)
{
    // The problem, after the name of the file it is about.
    const auto named = [&output](const std::wstring& problem) {
        return output.empty() || problem.empty() ? problem : io::ForDisplay(output) + L": " + problem;
    };
    const int code = io::TakeOutputFailure().code;
    if (code != 0) {
        return named(OutputProblemText(code));
    }
    // Writers outside this file layer (the FLV library) refuse such a name just the same.
    struct stat st {};
    if (output.empty() || lstat(io::WideToUtf8(output).c_str(), &st) != 0) {
        return {};
    }
    if (!io::MayReplaceOutput(output)) {
        return named(OutputProblemText(io::kOutputNotRegular));
    }
    return existedAtStart ? std::wstring() : named(OutputProblemText(io::kOutputExists));
}

} // namespace clipwerk
