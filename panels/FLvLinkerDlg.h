#pragma once

#include "BaseLinker.h"

namespace clipwerk::panels {

// FLV connection: the listed FLV files joined end to end.
class CFLvLinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CFLvLinkerDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
