#pragma once

#include "BaseLinker.h"

namespace clipwerk::panels {

// Windows Media connection (WMV and WMA): the listed files joined end to end.
class CWMVLinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CWMVLinkerDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
