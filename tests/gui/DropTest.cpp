// Files dropped on the window: where they land (the output field names the output), which
// of them a panel refuses at once (a file of another container, with its numbered box), and
// that a drop is always a copy.
#include "app/ClipwerkDlg.h"
#include "dialogs/BaseOpe.h"
#include "GuiTestSupport.h"
#include "tests/support/MediaProbe.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace clipwerk;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;

namespace {

QString FixturePath(const char* relative)
{
    return QString::fromStdString(testsupport::Fixture(relative).string());
}

struct CDropResult {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drop as the window system delivers it: to the widget that takes drops (the panel or the
// main window), at a point of one of its controls, with the actions the source allows.
CDropResult DropAt(QWidget* receiver, QWidget* control, const QStringList& paths,
                   Qt::DropActions actions = Qt::CopyAction, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    mime.setUrls(urls);
    const QPointF pos = control->mapTo(receiver, QPointF(control->width() / 2.0, control->height() / 2.0));
    QDragEnterEvent enter(pos.toPoint(), actions, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(receiver, &enter);
    QDropEvent drop(pos, actions, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(receiver, &drop);
    return {drop.isAccepted(), drop.dropAction()};
}

} // namespace

class DropTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UseEnglish(); }

    // The output field takes a dropped file as the output; the input stays as it was.
    void ADropOnTheOutputFieldSetsTheOutput()
    {
        CRecorder rec;
        app::CClipwerkDlg main;
        main.CreatePanel(nullptr);
        main.SelectOperation(0, 0);   // AVI separation
        auto* panel = dynamic_cast<CBaseOpe*>(main.Panel(0));
        const QString input = FixturePath("avi/mjpeg_pcm.avi");
        DropAt(panel, panel->GetDlgItem(1052), {input});
        DropAt(panel, panel->GetDlgItem(kIdOutputPath), {QStringLiteral("/tmp/elsewhere/out.avi")});
        QCOMPARE(ControlText(panel->GetDlgItem(1052)), input);
        QCOMPARE(ControlText(panel->GetDlgItem(kIdOutputPath)), QStringLiteral("/tmp/elsewhere/out.avi"));
        QVERIFY(panel->UpdateData(true));
        QCOMPARE(panel->OutputPath(), std::wstring(L"/tmp/elsewhere/out.avi"));
        QVERIFY(rec.boxes.empty());
    }

    // A file of a container the panel does not take is refused at the drop, with a box that
    // names it and says why; the panel's files of the right kind are taken in the same drop.
    void AFileOfAnotherFormatIsRefusedAtTheDrop_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("reason");
        QTest::newRow("WAV on the AVI connection") << 0 << 2 << "wav/pcm16.wav" << "avi/mjpeg_pcm.avi"
                                                   << "pcm16.wav: a file of the WAV format; this panel takes AVI files.";
        QTest::newRow("FLV on the WMV connection") << 2 << 2 << "flv/flv1_mp3.flv" << "wmv/wmv2_wmav2.wmv"
                                                   << "flv1_mp3.flv: a file of the FLV format; this panel takes WMV or WMA files.";
        QTest::newRow("AVI on the FLV connection") << 4 << 1 << "avi/mjpeg_pcm.avi" << "flv/flv1_mp3.flv"
                                                   << "mjpeg_pcm.avi: a file of the AVI format; this panel takes FLV files.";
    }
    void AFileOfAnotherFormatIsRefusedAtTheDrop()
    {
        QFETCH(int, format);
        QFETCH(int, operation);
        QFETCH(QString, refused);
        QFETCH(QString, taken);
        QFETCH(QString, reason);
        CRecorder rec;
        app::CClipwerkDlg main;
        main.CreatePanel(nullptr);
        main.SelectOperation(format, operation);
        auto* panel = dynamic_cast<CBaseOpe*>(main.Panel(main.CurrentPanel()));
        auto* list = panel->Item<QListWidget>(1042);
        QVERIFY(list);
        const QString bad = FixturePath(refused.toLatin1().constData());
        const QString good = FixturePath(taken.toLatin1().constData());
        DropAt(panel, list, {bad, good});
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), good);
        QCOMPARE(rec.boxes.size(), size_t(1));
        QCOMPARE(rec.boxes[0].caption, QStringLiteral("エラーNo.1351"));
        QVERIFY2(rec.boxes[0].text.contains(reason), qPrintable(rec.boxes[0].text));
        // Dropped on the main window's lists, the file reaches the panel's check as well.
        DropAt(&main, main.FormatList(), {bad});
        QCOMPARE(list->count(), 1);
        QCOMPARE(rec.boxes.size(), size_t(2));
    }

    void TheRefusalSpeaksJapanese()
    {
        UseJapanese();
        CRecorder rec;
        app::CClipwerkDlg main;
        main.CreatePanel(nullptr);
        main.SelectOperation(0, 3);   // AVI extraction
        auto* panel = dynamic_cast<CBaseOpe*>(main.Panel(3));
        DropAt(panel, panel->GetDlgItem(1052), {FixturePath("wav/pcm16.wav")});
        QCOMPARE(rec.boxes.size(), size_t(1));
        QVERIFY2(rec.boxes[0].text.contains(QStringLiteral("pcm16.wav はWAVファイルです。このパネルが扱うのはAVIファイルです。")),
                 qPrintable(rec.boxes[0].text));
        QVERIFY(ControlText(panel->GetDlgItem(1052)).isEmpty());
    }

    // A drop is a copy, also when the source proposes a move; a source that allows no copy
    // is not taken.
    void DropsAreCopies_data()
    {
        QTest::addColumn<int>("actions");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("copy or move, Shift proposes a move") << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::ShiftModifier) << true;
        QTest::newRow("copy only") << int(Qt::CopyAction) << int(Qt::NoModifier) << true;
        QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::NoModifier) << false;
    }
    void DropsAreCopies()
    {
        QFETCH(int, actions);
        QFETCH(int, modifiers);
        QFETCH(bool, accepted);
        QMimeData probe;
        const QDropEvent proposed(QPointF(), Qt::DropActions(actions), &probe, Qt::LeftButton,
                                  Qt::KeyboardModifiers(modifiers));
        QVERIFY(actions == int(Qt::CopyAction) || proposed.proposedAction() == Qt::MoveAction);
        CRecorder rec;
        app::CClipwerkDlg main;
        main.CreatePanel(nullptr);
        auto* panel = dynamic_cast<CBaseOpe*>(main.Panel(0));
        const QString input = FixturePath("avi/mjpeg_pcm.avi");
        const CDropResult r = DropAt(panel, panel->GetDlgItem(1052), {input}, Qt::DropActions(actions),
                                     Qt::KeyboardModifiers(modifiers));
        QCOMPARE(r.accepted, accepted);
        QCOMPARE(ControlText(panel->GetDlgItem(1052)), accepted ? input : QString());
        if (accepted) {
            QCOMPARE(r.action, Qt::CopyAction);
        }
    }
};

QTEST_MAIN(DropTest)
#include "DropTest.moc"
