#pragma once

#include "PanelBase.h"
#include "ops/WmvSplit.h"

namespace clipwerk::panels {

// Windows Media separation: the video of a WMV file as WMV, or its sound as WMA.
class CWMVCutterDlg : public CPanelBase<gui::CBaseCutter> {
    Q_OBJECT
public:
    explicit CWMVCutterDlg(QWidget* parent);
    // Waits for a copy that is still ending (after Stop the window may close).
    ~CWMVCutterDlg() override;

    // "Video Cut" (video true) and "Audio Cut": the output extension becomes ".wmv" or
    // ".wma"; the one stream is copied on worker threads.
    void OnCut(bool video);

protected:
    void Run(int button) override;

private:
    ops::CWmvCutterOpe m_ope;
};

} // namespace clipwerk::panels
