// The preview of an extraction: key-frame marks on the slider, the cut's first and last
// frame, and the panel's time fields and the slider kept in step both ways.
#include "panels/AVIExtract.h"
#include "panels/AVILinkerDlg.h"
#include "GuiTestSupport.h"
#include "controls/KeyFrameSlider.h"
#include "dialogs/PreviewWindow.h"
#include "tests/support/MediaProbe.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <sstream>

using namespace clipwerk;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;
using namespace clipwerk::panels;

namespace {

QString FixturePath(const char* relative)
{
    return QString::fromStdString(testsupport::Fixture(relative).string());
}

// Key frames and packet times of the video as ffprobe reads them (empty chunks left out).
struct CProbed {
    std::vector<double> times;
    int keys = 0;
};

CProbed Probe(const char* relative)
{
    const auto result = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=pts_time,flags", "-of", "csv=p=0",
                                          testsupport::Fixture(relative).string()});
    CProbed probed;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        probed.times.push_back(std::stod(line.substr(0, line.find(','))));
        probed.keys += line.find('K') != std::string::npos ? 1 : 0;
    }
    return probed;
}

void SetField(CBaseExtract& panel, int id, const QString& text)
{
    auto* edit = panel.Item<QLineEdit>(id);
    QVERIFY(edit);
    edit->setText(text);
}

template <class F>
bool WaitFor(F done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 15000) {
        QTest::qWait(20);
    }
    return done();
}

bool WaitForPictures(CPreviewWindow& preview)
{
    return WaitFor([&] {
        return preview.ShownFrame(preview::PictureSlot::Start) >= 0 && preview.ShownFrame(preview::PictureSlot::End) >= 0 &&
               preview.ShownFrame(preview::PictureSlot::Cursor) == preview.Slider()->value();
    });
}

} // namespace

class PreviewWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UseEnglish(); }

    void MarksEveryKeyFrameAndShowsTheCutsFirstAndLastFrame()
    {
        CAVIExtract panel(nullptr);
        panel.CreatePanel(nullptr);
        panel.OnDropFile(FixturePath("avi/mpeg4_mp3.avi"));
        // 1.3 s to 3.0 s: the cut starts at the key frame before 1.3 s.
        panel.SetTimeFieldsMs(false, 1300);
        panel.SetTimeFieldsMs(true, 3000);
        panel.OpenPreview();
        CPreviewWindow* preview = panel.Preview();
        QVERIFY(preview);
        QVERIFY(WaitForPictures(*preview));

        const CProbed probed = Probe("avi/mpeg4_mp3.avi");
        QCOMPARE(static_cast<int>(preview->Slider()->KeyFrames().size()), probed.keys);
        const int first = preview->ShownFrame(preview::PictureSlot::Start);
        const int last = preview->ShownFrame(preview::PictureSlot::End);
        QVERIFY(std::count(preview->Slider()->KeyFrames().begin(), preview->Slider()->KeyFrames().end(), first) == 1);
        QCOMPARE(preview->Slider()->SectionFirst(), first);
        QCOMPARE(preview->Slider()->SectionLast(), last);
        QVERIFY2(preview->StartCaption().contains(QStringLiteral("0:00:01.066")) &&
                     preview->StartCaption().contains(QStringLiteral("asked 0:00:01.300")),
                 qPrintable(preview->StartCaption()));
        QVERIFY2(preview->EndCaption().contains(QStringLiteral("0:00:02.933")), qPrintable(preview->EndCaption()));
        // Opened, the cursor stands on the first frame of the cut.
        QCOMPARE(preview->Slider()->value(), first);
    }

    void SetStartAndEndFillTheFieldsAndTheFieldsMoveTheSlider()
    {
        CAVIExtract panel(nullptr);
        panel.CreatePanel(nullptr);
        panel.OnDropFile(FixturePath("avi/mjpeg_pcm.avi"));   // 10 frames a second, all key frames
        panel.OpenPreview();
        CPreviewWindow* preview = panel.Preview();
        QVERIFY(preview);

        preview->Slider()->setValue(7);
        preview->SetStartHere();
        preview->StepFrame(5);
        preview->SetEndHere();
        CExtractTimes times;
        QVERIFY(panel.PeekTimes(times));
        QCOMPARE(times.StartMs(), int64_t{700});
        QCOMPARE(times.EndMs(), int64_t{1300});   // frame 12 is the last one kept

        // Typing a start moves the cursor there.
        SetField(panel, 1083, QStringLiteral("1"));
        SetField(panel, 1084, QStringLiteral("500"));
        QCOMPARE(preview->Slider()->value(), 15);
        QCOMPARE(preview->Slider()->SectionFirst(), 15);
        QCOMPARE(preview->Slider()->SectionLast(), 12);   // the end now lies before the start
        QVERIFY(WaitFor([&] { return preview->ShownFrame(preview::PictureSlot::Cursor) == 15; }));
        QVERIFY2(preview->StartCaption().isEmpty(), qPrintable(preview->StartCaption()));
    }

    void ChosenInputsAreToldInOneLineWithTheRestInTheTip()
    {
        CAVIExtract panel(nullptr);
        panel.CreatePanel(nullptr);
        QVERIFY(panel.InputFactsLine().isEmpty());
        panel.OnDropFile(FixturePath("avi/mpeg4_mp3.avi"));
        const QString line = panel.InputFactsLine();
        QVERIFY2(line.startsWith(QStringLiteral("AVI, 0:00:04.075")) && line.contains(QStringLiteral("FMP4 160x120 15 fps")) &&
                     line.contains(QStringLiteral("22050 Hz, 1 ch")),
                 qPrintable(line));
        QVERIFY2(panel.InputFactsTip().contains(QStringLiteral("video FMP4, 160x120, 15.000 fps, 61 frames")),
                 qPrintable(panel.InputFactsTip()));

        CAVILinkerDlg linker(nullptr);
        linker.CreatePanel(nullptr);
        linker.OnDropFile(FixturePath("avi/mpeg4_mp3.avi"));
        linker.OnDropFile(FixturePath("avi/mjpeg_pcm.avi"));
        QVERIFY2(linker.InputFactsLine().startsWith(QStringLiteral("2 files, the first: AVI")),
                 qPrintable(linker.InputFactsLine()));
        QVERIFY(linker.InputFactsTip().contains(QStringLiteral("video MJPG, 96x64")));
    }

    void KeyFrameStepsWalkFromMarkToMark()
    {
        CAVIExtract panel(nullptr);
        panel.CreatePanel(nullptr);
        panel.OnDropFile(FixturePath("avi/ntsc_gop45.avi"));
        panel.OpenPreview();
        CPreviewWindow* preview = panel.Preview();
        QVERIFY(preview);
        const auto keys = preview->Slider()->KeyFrames();
        QVERIFY(keys.size() >= 2);
        preview->Slider()->setValue(keys[0] + 3);
        preview->StepKeyFrame(1);
        QCOMPARE(preview->Slider()->value(), keys[1]);
        preview->StepKeyFrame(-1);
        QCOMPARE(preview->Slider()->value(), keys[0]);
        preview->StepFrame(-1);
        QCOMPARE(preview->Slider()->value(), 0);
    }
};

QTEST_MAIN(PreviewWindowTest)
#include "PreviewWindowTest.moc"
