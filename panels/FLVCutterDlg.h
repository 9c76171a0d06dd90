#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// FLV separation: the video of an FLV file as AVI, or its sound as MP3.
class CFLVCutterDlg : public CPanelBase<gui::CBaseCutter> {
    Q_OBJECT
public:
    explicit CFLVCutterDlg(QWidget* parent);

    // "Video Cut" (video true) writes the video as AVI, "Audio Cut" the sound as MP3; the
    // output extension becomes ".avi" or ".mp3".
    void OnCut(bool video);

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
