#pragma once

#include "BaseExtract.h"
#include "DecAVIAudio.h"

namespace clipwerk::panels {

// AVI section extraction: the frames and sound of a time range of an AVI file.
class CAVIExtract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CAVIExtract(QWidget* parent);

    // Takes the input and shows its whole span in the time fields; an input that is not an
    // AVI file with video clears both paths and says why.
    void OnDropFile(const QString& path) override;
    // The input's frames per second, 0 after a failed choice.
    double FrameRate() const { return m_frameRate; }

protected:
    bool OnInitDialog() override;

private:
    media::CDecAVIAudio m_reader;
    double m_frameRate = 0.0;
};

} // namespace clipwerk::panels
