#pragma once

#include "dialogs/BaseCutter.h"

namespace clipwerk::panels {

// AVI separation: the video of an AVI file as AVI, or its sound as WAV.
class CAVICutterDlg : public gui::CBaseCutter {
    Q_OBJECT
public:
    explicit CAVICutterDlg(QWidget* parent);

    // "Video Cut" (video true) and "Audio Cut": the output extension becomes ".avi" or
    // ".wav" and the stream is saved whole.
    void OnCut(bool video);

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
