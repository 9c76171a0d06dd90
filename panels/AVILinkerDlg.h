#pragma once

#include "ops/AviLink.h"
#include "dialogs/BaseLinker.h"

namespace clipwerk::panels {

// AVI connection: the AVI files of the list joined end to end.
class CAVILinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CAVILinkerDlg(QWidget* parent);

    // "Link": the listed files in list order; an empty list does nothing.
    void OnLink();

protected:
    bool OnInitDialog() override;

private:
    ops::CAviLinkerOpe m_ope;   // its readers live as long as the panel
    bool m_busy = false;
};

} // namespace clipwerk::panels
