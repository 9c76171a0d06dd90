// Choosing the input of an extraction panel: the fields show the file's span, read from
// files that other tools made; a file the panel cannot read clears the paths and says why.
#include "panels/AVIExtract.h"
#include "GuiTestSupport.h"
#include "tests/support/MediaProbe.h"
#include "panels/WAVExtract.h"
#include "panels/WMVExtract.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <cmath>

using namespace clipwerk;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;
using namespace clipwerk::panels;

namespace {

namespace fs = std::filesystem;

QString FixturePath(const char* relative)
{
    return QString::fromStdString(testsupport::Fixture(relative).string());
}

// The eight fields as shown, "h:m:s.ms-h:m:s.ms".
QString Range(const CBaseDialog& d)
{
    QStringList parts;
    for (int id = 1081; id <= 1088; ++id) {
        parts << ControlText(d.GetDlgItem(id));
    }
    return QStringLiteral("%1:%2:%3.%4-%5:%6:%7.%8")
        .arg(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7]);
}

int64_t EndMs(const CBaseExtract& d) { return d.Times().EndMs(); }

template <class T>
struct CPanel {
    T panel{nullptr};
    CPanel() { panel.CreatePanel(nullptr); }
};

} // namespace

class ExtractionInputTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UseEnglish(); }

    void AviInputShowsItsWholeSpan()
    {
        CRecorder rec;
        CPanel<CAVIExtract> p;
        // 20 frames at 10 frames per second.
        p.panel.OnDropFile(FixturePath("avi/mjpeg_pcm.avi"));
        QCOMPARE(Range(p.panel), QStringLiteral("0:0:0.000-0:0:2.000"));
        QCOMPARE(p.panel.FrameRate(), 10.0);
        QVERIFY(ControlText(p.panel.GetDlgItem(1058)).endsWith(QStringLiteral("mjpeg_pcm_extr.avi")));
        QVERIFY(rec.boxes.empty());
    }

    void AviSpanAgreesWithTheOutsideProbe()
    {
        CPanel<CAVIExtract> p;
        const char* file = "avi/mpeg4_only.avi";
        p.panel.OnDropFile(FixturePath(file));
        const double probed = std::stod(testsupport::ProbeValue(testsupport::Fixture(file), "format=duration"));
        QVERIFY2(std::abs(static_cast<double>(EndMs(p.panel)) - probed * 1000.0) <= 1.0,
                 qPrintable(Range(p.panel)));
    }

    void WavInputShowsItsLengthAndStartsAtZero()
    {
        CRecorder rec;
        CPanel<CWAVExtract> p;
        p.panel.Item<QLineEdit>(1083)->setText(QStringLiteral("7"));
        p.panel.OnDropFile(FixturePath("wav/pcm16_stereo44.wav"));
        QCOMPARE(Range(p.panel), QStringLiteral("0:0:0.000-0:0:1.000"));
        QVERIFY(rec.boxes.empty());
    }

    // The status line says where the cut lands once the input is chosen and whenever a time
    // field is typed in; a range without data is said so, and the run refuses it unwritten.
    void TheStatusLineShowsTheCutAndAnEmptyRangeIsRefused_data()
    {
        QTest::addColumn<bool>("avi");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("whole");
        QTest::newRow("avi") << true << QStringLiteral("avi/mpeg4_mp3.avi")
                             << QStringLiteral("Cut 0:00:00.000 – 0:00:04.075 (starts at the key frame at 0:00:00.000)");
        QTest::newRow("wav") << false << QStringLiteral("wav/pcm16_stereo44.wav")
                             << QStringLiteral("Cut 0:00:00.000 – 0:00:01.000 (starts at the sound frame at 0:00:00.000)");
    }
    void TheStatusLineShowsTheCutAndAnEmptyRangeIsRefused()
    {
        QFETCH(bool, avi);
        QFETCH(QString, file);
        QFETCH(QString, whole);
        CRecorder rec;
        CPanel<CAVIExtract> aviPanel;
        CPanel<CWAVExtract> wavPanel;
        CBaseExtract& d = avi ? static_cast<CBaseExtract&>(aviPanel.panel) : wavPanel.panel;
        d.OnDropFile(FixturePath(file.toLatin1().constData()));
        QCOMPARE(ControlText(d.GetDlgItem(1065)), whole);
        // Start seconds typed as 9: past the end of both files.
        auto* seconds = d.Item<QLineEdit>(1083);
        seconds->selectAll();
        QTest::keyClicks(seconds, QStringLiteral("9"));
        QCOMPARE(ControlText(d.GetDlgItem(1065)), QStringLiteral("The section holds no data."));
        const fs::path out = testsupport::TempDir(avi ? "gui_empty_avi" : "gui_empty_wav") / (avi ? "e.avi" : "e.wav");
        d.Item<QLineEdit>(1058)->setText(QString::fromStdString(out.string()));
        if (avi) {
            aviPanel.panel.OnExtract();
        } else {
            wavPanel.panel.OnExtract();
        }
        QCOMPARE(rec.boxes.size(), size_t(1));
        QCOMPARE(rec.boxes[0].caption, QStringLiteral("Error No.1301"));
        QVERIFY(!fs::exists(out));
        // Typed back into the file, the range shows its cut again.
        seconds->selectAll();
        QTest::keyClicks(seconds, QStringLiteral("0"));
        QCOMPARE(ControlText(d.GetDlgItem(1065)), whole);
    }

    void WindowsMediaSpanAgreesWithTheOutsideProbe_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("wmv") << QStringLiteral("wmv/wmv2_wmav2.wmv");
        QTest::newRow("wma") << QStringLiteral("wmv/wmav2_only.wma");
    }
    void WindowsMediaSpanAgreesWithTheOutsideProbe()
    {
        QFETCH(QString, file);
        CRecorder rec;
        CPanel<CWMVExtract> p;
        p.panel.OnDropFile(FixturePath(file.toLatin1().constData()));
        const double probed =
            std::stod(testsupport::ProbeValue(testsupport::Fixture(file.toStdString()), "format=duration"));
        // The container's own play duration and the probe's estimate differ by a packet or so.
        QVERIFY2(std::abs(static_cast<double>(EndMs(p.panel)) - probed * 1000.0) < 100.0,
                 qPrintable(Range(p.panel)));
        QCOMPARE(p.panel.Times().StartMs(), int64_t(0));
        QVERIFY(rec.boxes.empty());
    }

    void UnreadableInputClearsThePathsAndSaysWhy_data()
    {
        QTest::addColumn<int>("panel");   // 0 AVI, 1 WAV, 2 Windows Media
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("caption");
        QTest::newRow("avi: a WAV file has no video") << 0 << FixturePath("wav/pcm16.wav") << QStringLiteral("Error No.1006");
        QTest::newRow("wav: video only") << 1 << FixturePath("avi/mpeg4_only.avi") << QStringLiteral("Error No.1201");
        QTest::newRow("wmv: an AVI file") << 2 << FixturePath("avi/mjpeg_pcm.avi") << QStringLiteral("Error No.8201");
        QTest::newRow("avi: missing") << 0 << QStringLiteral("/nonexistent/x.avi") << QString();
    }
    void UnreadableInputClearsThePathsAndSaysWhy()
    {
        QFETCH(int, panel);
        QFETCH(QString, file);
        QFETCH(QString, caption);
        CRecorder rec;
        CPanel<CAVIExtract> avi;
        CPanel<CWAVExtract> wav;
        CPanel<CWMVExtract> wmv;
        CBaseExtract* panels[] = {&avi.panel, &wav.panel, &wmv.panel};
        CBaseExtract& d = *panels[panel];
        d.OnDropFile(FixturePath("avi/mjpeg_pcm.avi"));   // a first, good choice for AVI and WAV
        rec.boxes.clear();
        d.OnDropFile(file);
        QVERIFY(ControlText(d.GetDlgItem(1052)).isEmpty());
        QVERIFY(ControlText(d.GetDlgItem(1058)).isEmpty());
        QCOMPARE(EndMs(d), int64_t(0));
        QCOMPARE(rec.boxes.size(), size_t(1));
        if (!caption.isEmpty()) {
            QCOMPARE(rec.boxes[0].caption, caption);
        }
        QCOMPARE(rec.boxes[0].icon, BoxIcon::Error);
        QVERIFY(d.IsIdle());
        if (panel == 0) {
            QCOMPARE(avi.panel.FrameRate(), 0.0);
        }
    }

    // 6.040 s shows as "6 . 040"; what is typed into a milliseconds field is the digits
    // after the point ("5" is 500 ms) and shows as three digits once the field is left.
    void MillisecondsAreThreeDigitsShownAndTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("endMs");
        QTest::newRow("5") << "5" << "500" << 6500;
        QTest::newRow("05") << "05" << "050" << 6050;
        QTest::newRow("040") << "040" << "040" << 6040;
        QTest::newRow("four digits are cut to three") << "0405" << "040" << 6040;
    }
    void MillisecondsAreThreeDigitsShownAndTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, endMs);
        CRecorder rec;
        CPanel<CWAVExtract> p;
        p.panel.SetTimeFields(true, 6.040);
        p.panel.UpdateData(false);
        p.panel.show();
        QApplication::setActiveWindow(&p.panel);
        auto* ms = p.panel.Item<QLineEdit>(1088);
        QCOMPARE(ms->text(), QStringLiteral("040"));
        ms->setFocus();
        ms->selectAll();
        QTest::keyClicks(ms, typed);
        // Leaving the field (Tab to the next one).
        p.panel.GetDlgItem(1087)->setFocus();
        QTRY_COMPARE(ms->text(), shown);
        QVERIFY(p.panel.UpdateData(true));
        QCOMPARE(p.panel.Times().EndMs(), int64_t(endMs));
        QVERIFY(rec.boxes.empty());
    }

    void TimeFieldsTakeWholeUnitsAndTruncatedMilliseconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("range");
        QTest::newRow("6.006") << 6.006 << QStringLiteral("0:0:0.000-0:0:6.006");
        QTest::newRow("hours") << 3 * 3600 + 2 * 60 + 1.5 << QStringLiteral("0:0:0.000-3:2:1.500");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0:0:0.000-0:0:0.000");
        QTest::newRow("negative") << -4.0 << QStringLiteral("0:0:0.000-0:0:0.000");
        QTest::newRow("not a number") << std::nan("") << QStringLiteral("0:0:0.000-0:0:0.000");
    }
    void TimeFieldsTakeWholeUnitsAndTruncatedMilliseconds()
    {
        QFETCH(double, seconds);
        QFETCH(QString, range);
        CPanel<CWMVExtract> p;
        p.panel.SetTimeFields(true, seconds);
        p.panel.UpdateData(false);
        QCOMPARE(Range(p.panel), range);
    }
};

QTEST_MAIN(ExtractionInputTest)
#include "ExtractionInputTest.moc"
