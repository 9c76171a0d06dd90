#pragma once

#include "ops/AviLink.h"
#include "PanelBase.h"

namespace clipwerk::panels {

// AVI connection: the AVI files of the list joined end to end.
class CAVILinkerDlg : public CPanelBase<gui::CBaseLinker> {
    Q_OBJECT
public:
    explicit CAVILinkerDlg(QWidget* parent);

    // "Link": the listed files in list order; an empty list does nothing.
    void OnLink();

protected:
    void Run(int button) override;

private:
    ops::CAviLinkerOpe m_ope;   // its readers live as long as the panel
};

} // namespace clipwerk::panels
