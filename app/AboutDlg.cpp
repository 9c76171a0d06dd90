#include "AboutDlg.h"

#include "dialogs/BaseApp.h"
#include "resources/Bitmaps.h"
#include "ClipwerkApp.h"
#include "resources/DialogTemplates.h"
#include "controls/IconButton.h"
#include "controls/LinkButton.h"
#include "win/ModulePath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace clipwerk::app {
namespace {

constexpr int kIdVersion = 42070;
constexpr int kIdLink = 42031;
constexpr int kIdIconMark = 42149;
// About a frame per display refresh: the 63 frames take a second.
constexpr int kZoomFrameMs = 16;

// The widget shown during the zoom: it only paints the current frame.
class CZoomWindow : public QWidget {
public:
    CZoomWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint) {}
    void SetFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_frame);
    }

private:
    QImage m_frame;
};

} // namespace

QString ProgramVersion() { return QStringLiteral(CLIPWERK_VERSION); }

QString VersionLine(const QString& programPath)
{
    return QFileInfo(programPath).completeBaseName() + QStringLiteral(" Version ") + ProgramVersion();
}

std::vector<CZoomFrame> ComputeZoomFrames(int w, int h)
{
    std::vector<CZoomFrame> frames;
    for (int n = 100; n != 0; n /= 3) {
        for (int r = -n; r <= n; r += 5) {
            const int k = n - std::abs(r);
            const int dx = w * k / 100;
            const int dy = h * k / 100;
            CZoomFrame f;
            f.shadow = QRect(w / 2 + dx, h / 2 + dy, w, h);
            f.image = QRect(QPoint(w / 2 - dx / 2, h / 2 - dy / 2),
                            QPoint((3 * w + dx) / 2 - 1, (3 * h + dy) / 2 - 1));
            frames.push_back(f);
        }
    }
    return frames;
}

CMyAboutDlg::CMyAboutDlg(QWidget* parent)
    : gui::CBaseColorDialog(res::kAboutDialog, parent, 0xFFFFFF, 0x000000, false, false)
{
    setWindowTitle(QStringLiteral("Clipwerk"));
}

QString CMyAboutDlg::SiteAddress() { return SiteAddress(gui::CBaseApp::ModuleFolder()); }

QString CMyAboutDlg::SiteAddress(const QString& programFolder)
{
    // The manual, found where Help finds it: beside the program or in the installed tree.
    return gui::CBaseApp::FindDataFile(programFolder, QString::fromLatin1(kHelpFileName));
}

QWidget* CMyAboutDlg::CreateControl(const res::DlgItem& item)
{
    if (item.id == kIdLink) {
        return new CLinkButton(0xFFFFFF, 0xFF0000, 0x808080, 0xFF00FF, this);
    }
    if (item.id == gui::kIdOk) {
        return new CIconButton(res::MakeIcon(res::kIconOk), QIcon(), 0xFFFFFF, 0x000000, 0x808080, 0xFF00FF, 0, this);
    }
    return gui::CBaseColorDialog::CreateControl(item);
}

bool CMyAboutDlg::OnInitDialog()
{
    gui::CBaseColorDialog::OnInitDialog();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setMask(QRegion(2, 0, width() - 2, height(), QRegion::Ellipse));
    QString program = gui::Qs(win::GetModulePath());
    if (program.isEmpty()) {
        program = QCoreApplication::applicationFilePath();
    }
    SetControlText(kIdVersion, VersionLine(program), false);
    OnClicked(kIdLink, [] { gui::ShellOpenAsync(SiteAddress()); });
    OnClicked(gui::kIdOk, [this] { OnOK(); });
    // Enter closes the box wherever the focus is: the link is no default button, and the
    // focus starts on OK.
    if (auto* link = Item<QPushButton>(kIdLink)) {
        link->setAutoDefault(false);
    }
    if (auto* ok = Item<QPushButton>(gui::kIdOk)) {
        ok->setDefault(true);
        ok->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void CMyAboutDlg::paintEvent(QPaintEvent* e)
{
    gui::CBaseColorDialog::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8c, 0x8c, 0xa0), 2.0));
    p.drawEllipse(QRectF(3, 1, width() - 5, height() - 2));
    if (QWidget* mark = GetDlgItem(kIdIconMark)) {
        // Drawn for the screen's scale; the image's pixel ratio keeps it 32 units wide.
        p.drawImage(mark->geometry().topLeft(), res::RenderIconImage(res::kIconProgram, devicePixelRatioF()));
    }
}

void CMyAboutDlg::OnOK()
{
    PlayCloseAnimation();
    done(QDialog::Accepted);
}

QImage CMyAboutDlg::PlayCloseAnimation()
{
    const int w = width();
    const int h = height();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const QRect around(topLeft.x() - w / 2, topLeft.y() - h / 2, 3 * w, 3 * h);

    QImage backdrop;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        backdrop = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    }
    if (backdrop.isNull() || backdrop.size() != around.size()) {
        backdrop = QImage(around.size(), QImage::Format_RGB32);
        backdrop.fill(QColor(0x6c, 0x7a, 0x89));
    }
    // The box as it looks on screen: its picture inside the ellipse, the backdrop outside.
    QImage box = backdrop.copy(w / 2, h / 2, w, h);
    {
        QPainter p(&box);
        p.setClipRegion(mask());
        render(&p);
    }

    CZoomWindow zoom;
    zoom.setGeometry(around);
    zoom.show();
    // A timer shows one frame per tick while the event loop runs, so that every frame is
    // exposed and painted; input waits until the zoom has ended.
    const std::vector<CZoomFrame> frames = ComputeZoomFrames(w, h);
    size_t next = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kZoomFrameMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (next == frames.size()) {
            loop.quit();
            return;
        }
        const CZoomFrame& f = frames[next++];
        QImage frame = backdrop;
        QPainter p(&frame);
        p.fillRect(f.shadow, Qt::black);
        p.drawImage(f.image, box);
        p.end();
        zoom.SetFrame(frame);
    });
    tick.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return backdrop;
}

} // namespace clipwerk::app
