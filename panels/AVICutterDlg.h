#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// AVI separation: the video of an AVI file as AVI, or its sound as WAV.
class CAVICutterDlg : public CPanelBase<gui::CBaseCutter> {
    Q_OBJECT
public:
    explicit CAVICutterDlg(QWidget* parent);

    // "Video Cut" (video true) and "Audio Cut": the output extension becomes ".avi" or
    // ".wav" and the stream is saved whole.
    void OnCut(bool video);

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
