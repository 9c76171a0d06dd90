#pragma once

#include "BaseExtract.h"

namespace clipwerk::panels {

// WAV section extraction: the sound of a time range as a WAV file.
class CWAVExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CWAVExtract(QWidget* parent);

    // Takes the input and shows its length in the end fields; the start fields become 0.
    void OnDropFile(const QString& path) override;

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::panels
