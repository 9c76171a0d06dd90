#pragma once

#include "BaseExtract.h"

namespace clipwerk::panels {

// FLV section extraction: a time range, widened to the key frame at or before its start.
class CFLVExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CFLVExtract(QWidget* parent);

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
