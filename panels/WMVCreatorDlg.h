#pragma once

#include "PanelBase.h"
#include "ops/WmvSplit.h"

namespace clipwerk::panels {

// Windows Media union: the video of one file with the sound of another, as WMV.
class CWMVCreatorDlg : public CPanelBase<gui::CBaseCreator> {
    Q_OBJECT
public:
    explicit CWMVCreatorDlg(QWidget* parent);
    // Waits for a copy that is still ending (after Stop the window may close).
    ~CWMVCreatorDlg() override;

    // "Comb": the video of the video source and the sound of the sound source, each copied
    // by its own worker thread into one WMV file.
    void OnCombine();

    void OnDropFile(const QString& path) override;

protected:
    void Run(int button) override;

private:
    ops::CWmvCreatorOpe m_ope;
};

} // namespace clipwerk::panels
