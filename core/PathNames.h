#pragma once

#include <string>

// Path pieces and the output names the four operation kinds propose for an input.
// Paths are Linux paths: no drive, '/' between folders.
namespace clipwerk {

// The folder and the file title, without the extension: "/v/Clip.AVI" → "/v/Clip".
std::wstring GetPathWithoutExt(const std::wstring& path);

// The extension with its dot, ASCII letters in lower case: "/v/Clip.AVI" → ".avi". The
// extension starts at the last dot of the file name; a name without a dot, or whose only
// dots lead it (".profile"), has none.
std::wstring GetExtensionOf(const std::wstring& path);

// Separation: name + "_cut" + the input's extension.
std::wstring ProposeCutterOutput(const std::wstring& input);
// Section extraction: name + "_extr" + the input's extension.
std::wstring ProposeExtractOutput(const std::wstring& input);
// Connection: name + "_link" + the first file's extension.
std::wstring ProposeLinkerOutput(const std::wstring& firstInput);
// Union: name of the video input + "_comb" + the output extension (".avi", ".wmv").
std::wstring ProposeCreatorOutput(const std::wstring& videoInput, const std::wstring& outputExt);

// The connection rule for one more file: the output name follows the first file only.
std::wstring LinkerOutputAfterAdd(bool listWasEmpty, const std::wstring& currentOutput,
                                  const std::wstring& added);

// The fields of a union panel.
struct CCreatorPaths {
    std::wstring video;
    std::wstring sound;
    std::wstring output;
};

// The union rule for one dropped or chosen file: a file with the sound extension (any case)
// becomes the sound input and nothing else changes; any other file becomes the video input
// and proposes the output name.
void AssignCreatorFile(CCreatorPaths& paths, const std::wstring& path, const std::wstring& outputExt,
                       const std::wstring& soundExt);

} // namespace clipwerk
