#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// MP4/MOV connection: the files end to end, every track kept.
class CMP4LinkerDlg : public CPanelBase<gui::CBaseLinker> {
    Q_OBJECT
public:
    explicit CMP4LinkerDlg(QWidget* parent);

    void OnLink();

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
