#pragma once

#include "BaseCutter.h"

namespace clipwerk::panels {

// Windows Media separation: the video of a WMV file as WMV, or its sound as WMA.
class CWMVCutterDlg : public gui::CBaseCutter {
    Q_OBJECT
public:
    explicit CWMVCutterDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
