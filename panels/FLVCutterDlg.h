#pragma once

#include "BaseCutter.h"

namespace clipwerk::panels {

// FLV separation: the video of an FLV file as AVI, or its sound as MP3.
class CFLVCutterDlg : public gui::CBaseCutter {
    Q_OBJECT
public:
    explicit CFLVCutterDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
