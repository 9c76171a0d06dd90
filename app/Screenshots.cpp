#include "Screenshots.h"

#include "AboutDlg.h"
#include "ClipwerkDlg.h"
#include "core/Texts.h"
#include "dialogs/UiServices.h"

#include "controls/KeyFrameSlider.h"
#include "dialogs/BaseExtract.h"
#include "dialogs/BaseOpe.h"
#include "dialogs/PreviewWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <atomic>

#include <cstdio>
#include <vector>

namespace clipwerk::app {
namespace {

// The format row and operation row that show each panel.
constexpr int kSelection[kPanelCount][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {2, 0},
                                            {2, 1}, {2, 2}, {2, 3}, {4, 0}, {4, 1}, {4, 2}, {5, 0},
                                            {5, 1}, {5, 2}, {5, 3}};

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
                {"avi/mpeg4_mp3.avi", "trip-part3.avi"}};
    case 3: return {{"avi/mpeg4_mp3.avi", "concert.avi"}};
    case 4: return {{"wav/pcm16.wav", "take-1.wav"}, {"wav/pcm16_b.wav", "take-2.wav"}};
    case 5: return {{"wav/pcm16_stereo44.wav", "concert.wav"}};
    case 6: return {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}};
    case 7: return {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}, {"wmv/wmav2_only.wma", "lecture-dub.wma"}};
    case 8: return {{"wmv/wmv2_wmav2.wmv", "interview-a.wmv"}, {"wmv/wmv2_wmav2_b.wmv", "interview-b.wmv"}};
    case 9: return {{"wmv/wmv2_wmav2.wmv", "lecture.wmv"}};
    case 10: return {{"flv/flv1_mp3.flv", "stream.flv"}};
    case 11: return {{"flv/flv1_mp3.flv", "stream-1.flv"}, {"flv/flv1_mp3_b.flv", "stream-2.flv"}};
    case 12: return {{"flv/flv1_mp3.flv", "stream.flv"}};
    case 13: return {{"mp4/moov_end.mp4", "holiday.mp4"}};
    case 14: return {{"mp4/video_only.mp4", "holiday.mp4"}, {"mp4/audio_only.m4a", "holiday-music.m4a"}};
    case 15: return {{"mp4/chapter01.mp4", "GH010042.MP4"}, {"mp4/chapter02.mp4", "GH020042.MP4"}};
    default: return {{"mp4/bframes.mp4", "holiday.mp4"}};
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

// The pictures show the sample files in a user's folder rather than in the build tree:
// only the texts on the screen change, after the panel has read the files.
constexpr char kShownFolder[] = "/home/user/Videos";

void ShowPathsAsTheUsers(QWidget* panel, const QString& mediaFolder)
{
    const QString shown = QString::fromLatin1(kShownFolder);
    for (auto* edit : panel->findChildren<QLineEdit*>()) {
        edit->setText(QString(edit->text()).replace(mediaFolder, shown));
    }
    for (auto* list : panel->findChildren<QListWidget*>()) {
        for (int i = 0; i < list->count(); ++i) {
            list->item(i)->setText(list->item(i)->text().replace(mediaFolder, shown));
        }
    }
}

// Selects a panel through the two lists, as the user does.
void Choose(CClipwerkDlg& main, int panel)
{
    main.FormatList()->setCurrentIndex(kSelection[panel][0]);
    main.OnFormatChanged();
    main.OperationList()->setCurrentIndex(kSelection[panel][1]);
    main.OnOperationChanged();
}

// A clock on which a second passes between two readings, so that a short sample run
// shows the times of a long one and updates its display on every step.
std::atomic<uint32_t> g_pictureNow{0};
uint32_t PictureTick() { return g_pictureNow += 1000; }

// The window during a real run of the AVI connection, taken in one of the run's progress
// updates once the bar has passed 40 %.
bool ShootRunning(const QDir& dir, const QString& lang, const QString& samples, const QDir& media)
{
    CClipwerkDlg main;
    main.CreatePanel(nullptr);
    main.show();
    Choose(main, 2);
    for (const CSample& sample : SamplesOf(2)) {
        main.OnDropFile(PrepareSample(sample, samples, media));
    }
    auto* panel = dynamic_cast<gui::CBaseOpe*>(main.Panel(2));
    auto* bar = panel ? panel->Item<QProgressBar>(gui::kIdProgress) : nullptr;
    auto* run = panel ? panel->GetDlgItem(gui::kIdRun) : nullptr;
    if (!bar || !run) {
        return false;
    }
    panel->SetTickSource(&PictureTick);
    bool saved = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (saved || panel->IsIdle() || bar->value() < 40) {
            return;
        }
        ShowPathsAsTheUsers(panel, media.absolutePath());
        saved = main.grab().save(dir.filePath(QStringLiteral("running-%1.png").arg(lang)));
        // The picture is taken: Stop.
        if (QWidget* stop = panel->GetDlgItem(gui::kIdStop)) {
            QMetaObject::invokeMethod(stop, "click");
        }
    });
    watch.start();
    QMetaObject::invokeMethod(run, "click");
    watch.stop();
    panel->SetTickSource(&TimeGetTime);
    return saved;
}

// The error box of a failed run: "Audio Cut" of a movie without sound.
bool ShootError(const QDir& dir, const QString& lang, const QString& samples, const QDir& media)
{
    CClipwerkDlg main;
    main.CreatePanel(nullptr);
    main.show();
    Choose(main, 0);
    main.OnDropFile(PrepareSample({"avi/mpeg4_only.avi", "silent-film.avi"}, samples, media));
    auto* run = main.Panel(0) ? main.Panel(0)->GetDlgItem(gui::kIdRunAudio) : nullptr;
    if (!run) {
        return false;
    }
    bool saved = false;
    gui::SetMessageBoxHandler([&](const gui::CMessageBoxRequest& r) {
        // The box as the program shows it.
        QMessageBox box(r.owner);
        gui::PrepareMessageBox(box, r);
        box.show();
        Settle();
        // The window system's frame is not part of the grab: a plain one with the caption,
        // at the screen's scale like the grab itself.
        const QPixmap body = box.grab();
        const qreal scale = body.devicePixelRatio();
        const QSize size = body.deviceIndependentSize().toSize();
        const int title = 24;
        QPixmap framed(QSize(size.width() + 2, size.height() + title + 1) * scale);
        framed.setDevicePixelRatio(scale);
        framed.fill(QColor(0x50, 0x50, 0x50));
        {
            QPainter p(&framed);
            p.setPen(Qt::white);
            QFont font = box.font();
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRect(8, 0, size.width() + 2 - 16, title), Qt::AlignVCenter | Qt::AlignLeft, r.caption);
            p.drawPixmap(1, title, body);
        }
        saved = framed.save(dir.filePath(QStringLiteral("error-%1.png").arg(lang)));
    });
    QMetaObject::invokeMethod(run, "click");
    return saved;
}

// The preview of an AVI section whose start lies between two key frames, once its three
// pictures have been decoded.
bool ShootPreview(const QDir& dir, const QString& lang, const QString& samples, const QDir& media)
{
    CClipwerkDlg main;
    main.CreatePanel(nullptr);
    main.show();
    Choose(main, 3);
    main.OnDropFile(PrepareSample({"avi/mpeg4_mp3.avi", "concert.avi"}, samples, media));
    auto* panel = dynamic_cast<gui::CBaseExtract*>(main.Panel(3));
    if (!panel) {
        return false;
    }
    panel->SetTimeFieldsMs(false, 1300);
    panel->SetTimeFieldsMs(true, 3000);
    panel->OpenPreview();
    gui::CPreviewWindow* preview = panel->Preview();
    if (!preview) {
        return false;
    }
    preview->StepFrame(4);
    QElapsedTimer waited;
    waited.start();
    auto shown = [&] {
        for (int slot = 0; slot < preview::kPictureSlots; ++slot) {
            if (preview->ShownFrame(static_cast<preview::PictureSlot>(slot)) < 0) {
                return false;
            }
        }
        return preview->ShownFrame(preview::PictureSlot::Cursor) == preview->Slider()->value();
    };
    while (!shown() && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    Settle();
    const bool saved = shown() && preview->grab().save(dir.filePath(QStringLiteral("preview-%1.png").arg(lang)));
    preview->close();
    return saved;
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
    // The sample runs write into the pictures' own folder, where an earlier run left its
    // outputs: replacing them is what is wanted.
    gui::SetQuestionHandler([](const gui::CMessageBoxRequest&) { return true; });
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
        ShowPathsAsTheUsers(main.Panel(panel), media.absolutePath());
        Settle();
        const QString name = QStringLiteral("main-%1-%2.png").arg(lang).arg(panel, 2, 10, QLatin1Char('0'));
        if (main.CurrentPanel() != panel || !main.grab().save(dir.filePath(name))) {
            ++failures;
        }
    }

    if (!ShootRunning(dir, lang, samples, media)) {
        ++failures;
    }
    if (!ShootError(dir, lang, samples, media)) {
        ++failures;
    }
    if (!ShootPreview(dir, lang, samples, media)) {
        ++failures;
    }
    gui::SetMessageBoxHandler([](const gui::CMessageBoxRequest& r) {
        std::fprintf(stderr, "Clipwerk: box \"%s\": %s\n", qPrintable(r.caption), qPrintable(r.text));
    });

    CMyAboutDlg about;
    about.CreatePanel(nullptr);
    about.show();
    Settle();
    // The box is an ellipse: what lies outside it is not part of the window.
    QPixmap shot = about.grab();
    QPixmap clipped(shot.size());
    clipped.setDevicePixelRatio(shot.devicePixelRatio());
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
    gui::SetQuestionHandler({});
    return failures;
}

} // namespace clipwerk::app
