#pragma once

#include "dialogs/BaseCreator.h"

namespace clipwerk::panels {

// MP4/MOV union: the picture of one file with the sound of an MP4, M4A or MOV file.
class CMP4CreatorDlg : public gui::CBaseCreator {
    Q_OBJECT
public:
    explicit CMP4CreatorDlg(QWidget* parent);

    // An ".m4a" file becomes the sound source; any other file the video source.
    void OnDropFile(const QString& path) override;
    void OnCombine();

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
