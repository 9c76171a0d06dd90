#pragma once

#include "PanelBase.h"
#include "ops/WmvLink.h"

namespace clipwerk::panels {

// Windows Media connection (WMV and WMA): the listed files joined end to end.
class CWMVLinkerDlg : public CPanelBase<gui::CBaseLinker> {
    Q_OBJECT
public:
    explicit CWMVLinkerDlg(QWidget* parent);
    // Waits for a connection that is still ending (after Stop the window may close).
    ~CWMVLinkerDlg() override;

    // "Link": the listed files, in order, on a worker thread; an empty list does nothing.
    void OnLink();

protected:
    void Run(int button) override;

private:
    ops::CWmvLinkerOpe m_ope;
};

} // namespace clipwerk::panels
