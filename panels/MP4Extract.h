#pragma once

#include "dialogs/BaseExtract.h"

namespace clipwerk::panels {

// MP4/MOV section extraction, frame-exact: the output starts at the key frame at or before
// the start, and its edit list shows it from the asked frame to the asked end.
class CMP4Extract : public gui::CBaseExtract {
    Q_OBJECT
public:
    explicit CMP4Extract(QWidget* parent);

    // The input also fills the end fields with its duration.
    void OnDropFile(const QString& path) override;
    void OnExtract();

protected:
    bool OnInitDialog() override;

private:
    bool m_busy = false;
};

} // namespace clipwerk::panels
