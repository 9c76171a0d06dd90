#pragma once

#include "BaseLinker.h"

namespace clipwerk::panels {

// WAV connection: the sound of the listed WAV (or AVI) files joined into one WAV file.
class CWAVLinkerDlg : public gui::CBaseLinker {
    Q_OBJECT
public:
    explicit CWAVLinkerDlg(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
