#pragma once

#include "BaseExtract.h"

namespace clipwerk::panels {

// AVI section extraction: the frames and sound of a time range of an AVI file.
class CAVIExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CAVIExtract(QWidget* parent);

    void OnDropFile(const QString& path) override;

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
