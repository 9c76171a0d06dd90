#pragma once

#include "avi/AudioCopyHost.h"
#include "core/OpeHost.h"
#include "core/Texts.h"

namespace clipwerk::ops {

// Lets an audio copy of the media layer pump messages and ask its question through the
// operation's host.
class CAudioCopyAdapter : public media::CAudioCopyHost {
public:
    explicit CAudioCopyAdapter(COpeHost& host) : m_host(host) {}
    void PumpMessages() override { m_host.PumpMessages(); }
    bool AskOkCancel(const std::wstring& japanese, const std::wstring& english) override
    {
        return m_host.AskOkCancel(PickText(japanese, english));
    }

private:
    COpeHost& m_host;
};

} // namespace clipwerk::ops
