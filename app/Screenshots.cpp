#include "Screenshots.h"

#include "AboutDlg.h"
#include "ClipwerkDlg.h"
#include "Texts.h"
#include "UiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <cstdio>
#include <vector>

namespace clipwerk::app {
namespace {

// The format row and operation row that show each panel.
constexpr int kSelection[kPanelCount][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {2, 0},
                                            {2, 1}, {2, 2}, {2, 3}, {4, 0}, {4, 1}, {4, 2}};

struct CSample {
    const char* fixture;   // below the samples folder
    const char* name;      // as the picture shows it
};

// Example inputs dropped on each panel, so the pictures show the proposed output names
// (and, for the extraction panels, the spans the files are read to have).
std::vector<CSample> SamplesOf(int panel)
{
    switch (panel) {
    case 0: return {{"avi/mpeg4_mp3.avi", "concert.avi"}};
    case 1: return {{"avi/mjpeg_pcm.avi", "harbour.avi"}, {"wav/pcm16.wav", "harbour-voice.wav"}};
    case 2:
        return {{"avi/mpeg4_mp3.avi", "trip-part1.avi"}, {"avi/mpeg4_mp3_b.avi", "trip-part2.avi"},
                {"avi/mjpeg_pcm.avi", "trip-part3.avi"}};
    case 3: return {{"avi/mpeg4_mp3.avi", "concert.avi"}};
    case 4: return {{"wav/pcm16.wav", "take-1.wav"}, {"wav/pcm16_b.wav", "take-2.wav"}};
    case 5: return {{"wav/pcm16_stereo44.wav", "concert.wav"}};
    case 6: return {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}};
    case 7: return {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}, {"wmv/wmav2_only.wma", "lecture-dub.wma"}};
    case 8: return {{"wmv/wmv2_wmav2.wmv", "interview-a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "interview-b.wmv"}};
    case 9: return {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}};
    case 10: return {{"flv/flv1_mp3.flv", "stream.flv"}};
    case 11: return {{"flv/flv1_mp3.flv", "stream-1.flv"}, {"flv/flv1_mp3_b.flv", "stream-2.flv"}};
    default: return {{"flv/flv1_mp3.flv", "stream.flv"}};
    }
}

// The path to drop: a copy of the sample under its picture name when the samples folder
// has it, else just a name (a panel that reads its input then stays empty).
QString PrepareSample(const CSample& sample, const QString& samples, const QDir& media)
{
    const QString target = media.filePath(QString::fromLatin1(sample.name));
    const QString source = samples + QLatin1Char('/') + QString::fromLatin1(sample.fixture);
    if (!samples.isEmpty() && QFile::exists(source)) {
        QFile::remove(target);
        QFile::copy(source, target);
    }
    return target;
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

} // namespace

int WriteScreenshots(const QString& folder, const QString& samples)
{
    QDir().mkpath(folder);
    const QDir dir(QDir(folder).absolutePath());
    QDir().mkpath(dir.filePath(QStringLiteral("media")));
    const QDir media(dir.filePath(QStringLiteral("media")));
    // Nothing modal may wait for a user here: boxes are reported on the error output.
    gui::SetMessageBoxHandler([](const gui::CMessageBoxRequest& r) {
        std::fprintf(stderr, "Clipwerk: box \"%s\": %s\n", qPrintable(r.caption), qPrintable(r.text));
    });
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
        for (const CSample& sample : SamplesOf(panel)) {
            main.OnDropFile(PrepareSample(sample, samples, media));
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
    gui::SetMessageBoxHandler({});
    return failures;
}

} // namespace clipwerk::app
