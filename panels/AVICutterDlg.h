#pragma once

#include "BaseCutter.h"

namespace clipwerk::panels {

// AVI separation: the video of an AVI file as AVI, or its sound as WAV.
class CAVICutterDlg : public gui::CBaseCutter {
    Q_OBJECT
public:
    explicit CAVICutterDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
