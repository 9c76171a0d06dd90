#pragma once

#include "dialogs/BaseColorDialog.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace clipwerk::app {

// The project's one version number ("1.0.0"), as the package and --version give it.
QString ProgramVersion();
// The version line: "<program> Version <ProgramVersion()>".
QString VersionLine(const QString& programPath);

// One frame of the closing zoom, in the coordinates of a backdrop of 3W x 3H around the box.
struct CZoomFrame {
    QRect shadow;   // black, the box's size
    QRect image;    // where the box's picture is stretched to
};
// Amplitudes 100, 33, 11, 3, 1, each swung from -n to n in steps of 5.
std::vector<CZoomFrame> ComputeZoomFrames(int width, int height);

// The About box: an ellipse with the program icon, the version line, the makers and a link
// to the manual; OK closes it with a zoom that swells and settles in ever smaller bounces.
class CMyAboutDlg : public gui::CBaseColorDialog {
    Q_OBJECT
public:
    explicit CMyAboutDlg(QWidget* parent = nullptr);

    // What the link opens: the manual, found as Help finds it.
    static QString SiteAddress();
    static QString SiteAddress(const QString& programFolder);
    // The frames are shown on a screen capture when the display offers one, otherwise on
    // a plain backdrop. Returns the backdrop the frames were drawn on.
    QImage PlayCloseAnimation();

protected:
    bool OnInitDialog() override;
    QWidget* CreateControl(const res::DlgItem& item) override;
    void OnOK() override;
    void paintEvent(QPaintEvent* e) override;
};

} // namespace clipwerk::app
