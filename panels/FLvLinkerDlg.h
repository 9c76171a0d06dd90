#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// FLV connection: the listed FLV files joined end to end.
class CFLvLinkerDlg : public CPanelBase<gui::CBaseLinker> {
    Q_OBJECT
public:
    explicit CFLvLinkerDlg(QWidget* parent);

    // "Link": joins the listed files in order; fewer than two entries do nothing.
    void OnLink();

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
