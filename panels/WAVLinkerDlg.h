#pragma once

#include "ops/AviLink.h"
#include "dialogs/BaseLinker.h"

namespace clipwerk::panels {

// WAV connection: the sound of the listed WAV (or AVI) files joined into one WAV file.
class CWAVLinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CWAVLinkerDlg(QWidget* parent);

    // "Link": the listed files in list order; an empty list does nothing.
    void OnLink();

protected:
    bool OnInitDialog() override;

private:
    ops::CWavLinkerOpe m_ope;   // its readers live as long as the panel
    bool m_busy = false;
};

} // namespace clipwerk::panels
