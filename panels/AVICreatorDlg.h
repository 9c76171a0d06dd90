#pragma once

#include "PanelBase.h"

namespace clipwerk::panels {

// AVI union: the video of an AVI file with the sound of an AVI or WAV file.
class CAVICreatorDlg : public CPanelBase<gui::CBaseCreator> {
    Q_OBJECT
public:
    explicit CAVICreatorDlg(QWidget* parent);

    void OnDropFile(const QString& path) override;

    // "Comb": the video stream of the video source and the sound of the sound source,
    // each whole, into the output as it stands in its field.
    void OnCombine();

protected:
    void Run(int button) override;
};

} // namespace clipwerk::panels
