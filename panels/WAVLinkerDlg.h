#pragma once

#include "ops/AviLink.h"
#include "PanelBase.h"

namespace clipwerk::panels {

// WAV connection: the sound of the listed WAV (or AVI) files joined into one WAV file.
class CWAVLinkerDlg : public CPanelBase<gui::CBaseLinker> {
    Q_OBJECT
public:
    explicit CWAVLinkerDlg(QWidget* parent);

    // "Link": the listed files in list order; an empty list does nothing.
    void OnLink();

protected:
    void Run(int button) override;

private:
    ops::CWavLinkerOpe m_ope;   // its readers live as long as the panel
};

} // namespace clipwerk::panels
