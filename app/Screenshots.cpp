#include "Screenshots.h"

#include "AboutDlg.h"
#include "ClipwerkDlg.h"
#include "Texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>

namespace clipwerk::app {
namespace {

// The format row and operation row that show each panel.
constexpr int kSelection[kPanelCount][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {2, 0},
                                            {2, 1}, {2, 2}, {2, 3}, {4, 0}, {4, 1}, {4, 2}};

// Example inputs dropped on each panel, so the pictures show the proposed output names.
QStringList SampleFiles(int panel)
{
    const QString home = QStringLiteral("/home/mika/Videos/");
    switch (panel) {
    case 1: return {home + QStringLiteral("harbour.avi"), home + QStringLiteral("harbour-voice.wav")};
    case 2:
    case 4:
        return {home + QStringLiteral("trip-part1.avi"), home + QStringLiteral("trip-part2.avi"),
                home + QStringLiteral("trip-part3.avi")};
    case 7: return {home + QStringLiteral("lecture.wmv"), home + QStringLiteral("lecture-dub.wma")};
    case 8: return {home + QStringLiteral("interview-a.wmv"), home + QStringLiteral("interview-b.wmv")};
    case 11: return {home + QStringLiteral("stream-1.flv"), home + QStringLiteral("stream-2.flv")};
    default: {
        static const char* const kExt[kPanelCount] = {"avi", "", "", "avi", "", "wav", "wmv",
                                                      "",    "", "wmv", "flv", "", "flv"};
        return {home + QStringLiteral("concert.") + QString::fromLatin1(kExt[panel])};
    }
    }
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

} // namespace

int WriteScreenshots(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QString lang = IsJapaneseUi() ? QStringLiteral("ja") : QStringLiteral("en");
    int failures = 0;

    CClipwerkDlg main;
    main.CreatePanel(nullptr);
    main.show();
    Settle();
    for (int panel = 0; panel < kPanelCount; ++panel) {
        main.FormatList()->setCurrentIndex(kSelection[panel][0]);
        main.OnFormatChanged();
        main.OperationList()->setCurrentIndex(kSelection[panel][1]);
        main.OnOperationChanged();
        for (const QString& f : SampleFiles(panel)) {
            main.OnDropFile(f);
        }
        Settle();
        const QString name = QStringLiteral("main-%1-%2.png").arg(lang).arg(panel, 2, 10, QLatin1Char('0'));
        if (main.CurrentPanel() != panel || !main.grab().save(dir.filePath(name))) {
            ++failures;
        }
    }

    CMyAboutDlg about;
    about.CreatePanel(nullptr);
    about.show();
    Settle();
    // The box is an ellipse: what lies outside it is not part of the window.
    QPixmap shot = about.grab();
    QPixmap clipped(shot.size());
    clipped.fill(Qt::transparent);
    {
        QPainter p(&clipped);
        p.setClipRegion(about.mask());
        p.drawPixmap(0, 0, shot);
    }
    if (!clipped.save(dir.filePath(QStringLiteral("about-%1.png").arg(lang)))) {
        ++failures;
    }
    return failures;
}

} // namespace clipwerk::app
