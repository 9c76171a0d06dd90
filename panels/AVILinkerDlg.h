#pragma once

#include "BaseLinker.h"

namespace clipwerk::panels {

// AVI connection: the AVI files of the list joined end to end.
class CAVILinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CAVILinkerDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
