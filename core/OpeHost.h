#pragma once

#include <string>

namespace clipwerk {

// What an operation's work needs from whoever runs it: the window's panel or the
// command line. The work lives below the GUI, so it reaches the user only through this.
class COpeHost {
public:
    virtual ~COpeHost() = default;

    // True when no run is active or a stop has been requested.
    virtual bool IsIdle() const = 0;
    // percent is 0..100; callers may call this for every frame or block.
    virtual void SetProgress(double percent) = 0;
    // Shows the numbered error; suppressed when a stop was requested.
    virtual void ShowError(const std::wstring& detail, int code) = 0;
    // The lines of a library's own account of the error just shown (its inner causes).
    // Hosts that show only the numbered error ignore it.
    virtual void ShowErrorDetail(const std::wstring& lines) { (void)lines; }
    // Tells the user of something the output could not keep (it is still written).
    virtual void ShowWarning(const std::wstring& text) { (void)text; }
    // Lets the user interface breathe during long work on its own thread.
    virtual void PumpMessages() = 0;
    // An OK/Cancel question; true for OK.
    virtual bool AskOkCancel(const std::wstring& text) = 0;
    virtual void StartRun() = 0;
    virtual void FinishRun() = 0;
};

} // namespace clipwerk
