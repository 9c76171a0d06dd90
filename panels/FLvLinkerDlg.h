#pragma once

#include "dialogs/BaseLinker.h"

namespace clipwerk::panels {

// FLV connection: the listed FLV files joined end to end.
class CFLvLinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CFLvLinkerDlg(QWidget* parent);

    // "Link": joins the listed files in order; fewer than two entries do nothing.
    void OnLink();

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
