#pragma once

#include "dialogs/BaseLinker.h"

namespace clipwerk::panels {

// MP4/MOV connection: the files end to end, every track kept.
class CMP4LinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CMP4LinkerDlg(QWidget* parent);

    void OnLink();

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
