#pragma once

#include <string>

namespace clipwerk::media {

// What an audio copy needs from whoever runs it. An operation host (COpeHost) adapts to
// it: PumpMessages as is, AskOkCancel with the text picked for the user's language.
class CAudioCopyHost {
public:
    virtual ~CAudioCopyHost() = default;
    // Lets pending window messages through.
    virtual void PumpMessages() = 0;
    // An OK/Cancel question given in both languages; true for OK.
    virtual bool AskOkCancel(const std::wstring& japanese, const std::wstring& english) = 0;
};

} // namespace clipwerk::media
