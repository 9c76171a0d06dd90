#pragma once

#include "dialogs/BaseCreator.h"
#include "ops/WmvSplit.h"

namespace clipwerk::panels {

// Windows Media union: the video of one file with the sound of another, as WMV.
class CWMVCreatorDlg : public gui::CBaseCreator {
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
    bool OnInitDialog() override;

private:
    ops::CWmvCreatorOpe m_ope;
    bool m_busy = false;
};

} // namespace clipwerk::panels
