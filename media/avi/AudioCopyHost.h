#pragma once

#include <string>
#include <utility>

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

// Adapts any host with PumpMessages() and AskOkCancel(text) (such as an operation host);
// pick(japanese, english) returns the text for the user's language.
template <class Host, class Pick>
class CAudioCopyHostFor : public CAudioCopyHost {
public:
    CAudioCopyHostFor(Host& host, Pick pick) : m_host(host), m_pick(std::move(pick)) {}
    void PumpMessages() override { m_host.PumpMessages(); }
    bool AskOkCancel(const std::wstring& japanese, const std::wstring& english) override
    {
        return m_host.AskOkCancel(m_pick(japanese, english));
    }

private:
    Host& m_host;
    Pick m_pick;
};

} // namespace clipwerk::media
