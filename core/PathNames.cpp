#include "PathNames.h"

namespace clipwerk {

namespace {

std::wstring AsciiLower(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

// Index of the extension's dot in path, or npos.
size_t ExtensionDot(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart) {
        return std::wstring::npos;
    }
    // Leading dots belong to the name (hidden files), not to an extension.
    for (size_t i = nameStart; i < dot; ++i) {
        if (path[i] != L'.') {
            return dot;
        }
    }
    return std::wstring::npos;
}

} // namespace

std::wstring GetPathWithoutExt(const std::wstring& path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::wstring::npos ? path : path.substr(0, dot);
}

std::wstring GetExtensionOf(const std::wstring& path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::wstring::npos ? std::wstring() : AsciiLower(path.substr(dot));
}

std::wstring ProposeCutterOutput(const std::wstring& input)
{
    return GetPathWithoutExt(input) + L"_cut" + GetExtensionOf(input);
}

std::wstring ProposeExtractOutput(const std::wstring& input)
{
    return GetPathWithoutExt(input) + L"_extr" + GetExtensionOf(input);
}

std::wstring ProposeLinkerOutput(const std::wstring& firstInput)
{
    return GetPathWithoutExt(firstInput) + L"_link" + GetExtensionOf(firstInput);
}

std::wstring ProposeCreatorOutput(const std::wstring& videoInput, const std::wstring& outputExt)
{
    return GetPathWithoutExt(videoInput) + L"_comb" + outputExt;
}

std::wstring LinkerOutputAfterAdd(bool listWasEmpty, const std::wstring& currentOutput,
                                  const std::wstring& added)
{
    return listWasEmpty ? ProposeLinkerOutput(added) : currentOutput;
}

void AssignCreatorFile(CCreatorPaths& paths, const std::wstring& path, const std::wstring& outputExt,
                       const std::wstring& soundExt)
{
    if (GetExtensionOf(path) == AsciiLower(soundExt)) {
        paths.sound = path;
        return;
    }
    paths.video = path;
    paths.output = ProposeCreatorOutput(path, outputExt);
}

} // namespace clipwerk
