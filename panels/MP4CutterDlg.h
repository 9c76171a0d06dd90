#pragma once

#include "dialogs/BaseCutter.h"

namespace clipwerk::panels {

// MP4/MOV separation: the picture (with timecode and data tracks) in the input's kind of
// file, or the sound as M4A (MOV for a QuickTime input).
class CMP4CutterDlg : public gui::CBaseCutter {
    Q_OBJECT
public:
    explicit CMP4CutterDlg(QWidget* parent);

    void OnCut(bool video);

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
