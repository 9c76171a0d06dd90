// The dialog bases: template layout in dialog units, drops, drags, tips, Enter and Escape,
// growing captions and the owning dialog list.
#include "dialogs/BaseColorDialog.h"
#include "dialogs/BaseDialogList.h"
#include "resources/Bitmaps.h"
#include "resources/DialogTemplates.h"
#include "GuiTestSupport.h"
#include "controls/MemBmpDC.h"
#include "dialogs/UiServices.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

using namespace clipwerk;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;

namespace {

// A panel of the separation template that records what reaches it.
class CProbeDialog : public CBaseColorDialog {
public:
    explicit CProbeDialog(QWidget* parent = nullptr, bool child = true)
        : CBaseColorDialog(res::kCutterDialog, parent, 0x8080FF, 0, true, child)
    {
    }
    QStringList dropped;
    int oks = 0;
    int cancels = 0;
    void OnDropFile(const QString& path) override { dropped << path; }

protected:
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
};

// Counts the dialogs of the list that are gone.
int g_deleted = 0;
class CCountedDialog : public CBaseDialog {
public:
    CCountedDialog() : CBaseDialog(res::kCutterDialog, nullptr, false, true) {}
    ~CCountedDialog() override { ++g_deleted; }
};

} // namespace

class DialogBaseTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UseEnglish(); }

    void DialogUnitsFollowTheFontAsTheTemplateFormatDefines()
    {
        QFont font(QStringLiteral("Noto Sans CJK JP"));
        font.setPointSize(9);
        const CDialogUnits u = CDialogUnits::ForFont(font);
        const QFontMetrics fm(font);
        const int letters = fm.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        QCOMPARE(u.baseX, (letters / 26 + 1) / 2);
        QCOMPARE(u.baseY, fm.height());
        // A quarter of the width and an eighth of the height per unit, rounded.
        QCOMPARE(u.X(4), u.baseX);
        QCOMPARE(u.Y(8), u.baseY);
        QCOMPARE(u.X(10), (10 * u.baseX + 2) / 4);
        QCOMPARE(u.Y(3), (3 * u.baseY + 4) / 8);
    }

    void TemplateControlsLandAtTheirDialogUnitPositions()
    {
        CProbeDialog d;
        QVERIFY(d.CreatePanel(nullptr));
        const CDialogUnits& u = d.Units();
        QVERIFY(u.baseX > 0 && u.baseY > 0);
        QCOMPARE(d.size(), QSize(u.X(324), u.Y(194)));
        // 1052: the input path at 19, 26, 259 x 14; 1064: Stop at 202, 144, 56 x 44, disabled.
        QCOMPARE(d.GetDlgItem(1052)->geometry(), QRect(u.X(19), u.Y(26), u.X(259), u.Y(14)));
        QCOMPARE(d.GetDlgItem(1064)->geometry(), QRect(u.X(202), u.Y(144), u.X(56), u.Y(44)));
        QVERIFY(!d.GetDlgItem(1064)->isEnabled());
        // Paths may be typed or pasted.
        QVERIFY(!d.Item<QLineEdit>(1052)->isReadOnly());
        QCOMPARE(d.GetDlgItem(9999), nullptr);
        // The face of the template does not exist here; a Japanese-capable sans stands in.
        QCOMPARE(d.font().pointSize(), 9);
        QVERIFY(QFontMetrics(d.font()).inFont(QChar(0x30BD)));   // ソ
    }

    void ThreeDroppedFilesArriveOneByOneInDropOrder()
    {
        CProbeDialog d(nullptr, false);
        d.CreatePanel(nullptr);
        DropFiles(&d, {QStringLiteral("/m/a.avi"), QStringLiteral("/m/b.avi"), QStringLiteral("/m/c.avi")});
        QCOMPARE(d.dropped, (QStringList{QStringLiteral("/m/a.avi"), QStringLiteral("/m/b.avi"),
                                          QStringLiteral("/m/c.avi")}));
        // A drop on a field of the dialog belongs to the dialog too.
        QVERIFY(!d.GetDlgItem(1052)->acceptDrops());
    }

    void EnterAndEscapeCloseNothingAndClickNothing()
    {
        CProbeDialog d(nullptr, false);
        d.CreatePanel(nullptr);
        d.show();
        int clicks = 0;
        connect(d.Item<QPushButton>(1061), &QPushButton::clicked, [&clicks] { ++clicks; });
        d.GetDlgItem(1061)->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(d.GetDlgItem(1061), static_cast<Qt::Key>(key));
        }
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
        QCOMPARE(clicks, 0);
        // They reach the dialog's OK and Cancel, which a dialog may take up.
        QCOMPARE(d.oks, 2);
        QCOMPARE(d.cancels, 2);
    }

    void DraggingAPanelBackgroundMovesTheWindowItSitsIn()
    {
        QWidget top;
        top.resize(800, 600);
        top.move(100, 100);
        CProbeDialog panel(&top);
        panel.CreatePanel(&top);
        panel.move(0, 40);
        top.show();
        const QPoint start = top.pos();
        const QPointF local(3, 3);   // the background, no control there
        QCOMPARE(panel.childAt(local.toPoint()), nullptr);
        const QPointF global = panel.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &press);
        QMouseEvent moveBoth(QEvent::MouseMove, local + QPointF(5, 5), global + QPointF(5, 5), Qt::NoButton,
                             Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &moveBoth);
        QCOMPARE(top.pos(), start);   // not with two buttons down
        QMouseEvent move(QEvent::MouseMove, local + QPointF(30, 20), global + QPointF(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &move);
        QCOMPARE(top.pos(), start + QPoint(30, 20));
        QCOMPARE(panel.pos(), QPoint(0, 40));
    }

    void ToolTipShowsTheWholeTextAndNothingForAnEmptyField()
    {
        CProbeDialog d(nullptr, false);
        d.CreatePanel(nullptr);
        d.show();
        const QString longPath = QStringLiteral("/home/user/videos/holiday/2026/") + QString(80, QLatin1Char('x')) +
                                 QStringLiteral("/clip.avi");
        auto* edit = d.Item<QLineEdit>(1052);
        edit->setText(longPath);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &help);
        QCOMPARE(QToolTip::text(), longPath);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        auto* output = d.Item<QLineEdit>(1058);
        QHelpEvent emptyHelp(QEvent::ToolTip, QPoint(2, 2), output->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(output, &emptyHelp);
        QTest::qWait(20);
        QVERIFY(!QToolTip::isVisible());
        // A button's tip is its caption as shown, without the mnemonic mark.
        QHelpEvent buttonHelp(QEvent::ToolTip, QPoint(2, 2), d.GetDlgItem(1064)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(d.GetDlgItem(1064), &buttonHelp);
        QCOMPARE(QToolTip::text(), QStringLiteral("Stop(S)"));
        QToolTip::hideText();
    }

    void SetControlTextGrowsUpToTheDialogEdgeAndNeverShrinks()
    {
        CProbeDialog d;
        d.CreatePanel(nullptr);
        auto* label = d.Item<QLabel>(1051);
        const QRect before = label->geometry();
        // Without grow only the text changes.
        d.SetControlText(1051, QStringLiteral("A rather longer caption than the label"), false);
        QCOMPARE(label->geometry(), before);
        QCOMPARE(label->text(), QStringLiteral("A rather longer caption than the label"));
        // With grow: exactly text width + 7.
        const QString medium = QStringLiteral("Input Src[WMV or WMA] and more");
        d.SetControlText(1051, medium, true);
        const int textWidth = QFontMetrics(label->font()).size(Qt::TextSingleLine, medium).width();
        QCOMPARE(label->width(), textWidth + 7);
        QCOMPARE(label->x(), before.x());
        // A shorter text keeps the width.
        d.SetControlText(1051, QStringLiteral("x"), true);
        QCOMPARE(label->width(), textWidth + 7);
        // Far too long: the right edge stops at the dialog's.
        d.SetControlText(1051, QString(400, QLatin1Char('W')), true);
        QCOMPARE(label->geometry().right(), d.width() - 1);
        // A missing control is no error.
        d.SetControlText(4242, QStringLiteral("nothing"), true);
    }

    void MnemonicsShowAsOneAmpersandOnStaticsAndGroupBoxes()
    {
        CProbeDialog d;
        d.CreatePanel(nullptr);
        d.SetControlText(1041, QStringLiteral("Input Src(Drag && Drop OK)"), false);
        d.SetControlText(1051, QStringLiteral("Drag && Drop"), false);
        QCOMPARE(d.Item<QLabel>(1051)->text(), QStringLiteral("Drag & Drop"));
        QCOMPARE(ControlText(d.GetDlgItem(1051)), QStringLiteral("Drag && Drop"));
        QCOMPARE(StripMnemonics(ControlText(d.GetDlgItem(1041))), QStringLiteral("Input Src(Drag & Drop OK)"));
    }

    void SystemMenuOffersHelpAboutMinimiseClose()
    {
        CProbeDialog d;
        d.CreatePanel(nullptr);
        QMenu* menu = d.CreateSystemMenu();
        QStringList texts;
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("Help\tF1"), QStringLiteral("About...\tF10"),
                                     QStringLiteral("-"), QStringLiteral("Minimise"), QStringLiteral("Close")}));
        UseJapanese();
        QCOMPARE(d.CreateSystemMenu()->actions().at(1)->text(), QStringLiteral("バージョン情報...\tF10"));
    }

    void ListRefusesADialogItHoldsAndDeletesWhatItOwns()
    {
        g_deleted = 0;
        {
            CBaseDialogList list;
            auto* a = new CCountedDialog;
            auto* b = new CCountedDialog;
            QCOMPARE(list.Add(a), 0);
            QCOMPARE(list.Add(b), 1);
            QCOMPARE(list.Add(b), 0);
            QCOMPARE(list.GetCount(), 2);
            list.RemoveAt(0, 1);
            QCOMPARE(g_deleted, 1);
            QCOMPARE(list.GetAt(0), b);
            list.Add(new CCountedDialog);
        }
        QCOMPARE(g_deleted, 3);
    }

    void ShowIndexShowsOnlyThatDialog()
    {
        QWidget host;
        host.resize(600, 400);
        CBaseDialogList list;
        for (int i = 0; i < 13; ++i) {
            list.Add(new CProbeDialog(&host));
        }
        QCOMPARE(list.CreateAll(0, 40, 600, 400, &host), 13);
        host.show();
        QVERIFY(list.GetAt(0)->isVisible());
        QVERIFY(!list.GetAt(1)->isVisible());
        QCOMPARE(list.GetAt(7)->geometry(), QRect(0, 40, 600, 360));
        QCOMPARE(list.ShowIndex(5), 13);
        for (int i = 0; i < 13; ++i) {
            QCOMPARE(list.GetAt(i)->isVisible(), i == 5);
        }
        list.HideAll();
        QVERIFY(!list.GetAt(5)->isVisible());
    }

    void BitmapResourcesAreTheDrawnPixelArt()
    {
        for (int id : {res::kBmpClose, res::kBmpTitle, res::kBmpMinimise, res::kBmpHelp, res::kBmpAbout}) {
            const QImage stored(QStringLiteral(":/bitmaps/%1.png").arg(id));
            const QImage drawn = res::LoadBitmapImage(id);
            QCOMPARE(drawn.size(), QSize(16, 16));
            QCOMPARE(stored.convertToFormat(QImage::Format_RGB32), drawn);
            // The corners are the transparent grey, so each picture sits on the caption colour.
            QCOMPARE(drawn.pixel(0, 0) & 0xffffff, QRgb(res::kTransparentGrey));
        }
        for (int id : {res::kIconProgram, res::kIconOk}) {
            const QImage stored(QStringLiteral(":/bitmaps/%1.png").arg(id));
            QCOMPARE(stored.convertToFormat(QImage::Format_ARGB32), res::LoadIconImage(id));
            QCOMPARE(stored.size(), QSize(32, 32));
        }
        QVERIFY(res::LoadBitmapImage(4711).isNull());
    }

    void DenseScreensGetPicturesDrawnForTheirScale()
    {
        // The stored variants are what the drawing code makes (MakeBitmaps wrote them), and a
        // caption button on a dense screen draws the variant, not the enlarged 16 pixels.
        const int bitmaps[] = {res::kBmpClose, res::kBmpTitle, res::kBmpMinimise, res::kBmpHelp, res::kBmpAbout};
        for (const res::CScaleVariant& v : res::kScaleVariants) {
            for (int id : {res::kBmpClose, res::kBmpTitle, res::kBmpMinimise, res::kBmpHelp, res::kBmpAbout,
                           res::kIconProgram, res::kIconOk}) {
                const bool icon = id == res::kIconProgram || id == res::kIconOk;
                QImage stored(QStringLiteral(":/bitmaps/%1@%2.png").arg(id).arg(QLatin1String(v.suffix)));
                QImage drawn = icon ? res::RenderIconImage(id, v.scale) : res::RenderBitmapImage(id, v.scale);
                QCOMPARE(stored.width(), qRound((icon ? 32 : 16) * v.scale));
                drawn.setDevicePixelRatio(1.0);
                stored.setDevicePixelRatio(1.0);   // "@2x" files are read with ratio 2
                QCOMPARE(stored.convertToFormat(QImage::Format_ARGB32), drawn);
            }
        }
        for (int id : bitmaps) {
            CMemBmpDC dc;
            QVERIFY(dc.LoadBitmap(id));
            QCOMPARE(dc.GetBitmapSize(), QSize(16, 16));
            QCOMPARE(dc.ImageForScale(1.0).width(), 16);
            QCOMPARE(dc.ImageForScale(1.25).width(), 24);
            QCOMPARE(dc.ImageForScale(1.5).width(), 24);
            QCOMPARE(dc.ImageForScale(2.0).width(), 32);
            QCOMPARE(dc.ImageForScale(3.0).width(), 32);
            // Drawn at scale 2, some 2 x 2 block of the picture is not of one colour, which
            // a 16-pixel picture doubled pixel for pixel never has (the plain bar of
            // Minimise is the same either way).
            QImage canvas(40, 40, QImage::Format_ARGB32);
            canvas.setDevicePixelRatio(2.0);
            canvas.fill(Qt::transparent);
            QPainter p(&canvas);
            dc.TransparentBltTo(p, QRect(2, 2, 16, 16), QRect(0, 0, 16, 16), res::kTransparentGrey);
            p.end();
            int mixed = 0;
            for (int y = 4; y < 36; y += 2) {
                for (int x = 4; x < 36; x += 2) {
                    const QRgb c = canvas.pixel(x, y);
                    mixed += canvas.pixel(x + 1, y) != c || canvas.pixel(x, y + 1) != c ||
                                     canvas.pixel(x + 1, y + 1) != c
                                 ? 1
                                 : 0;
                }
            }
            QVERIFY2(id == res::kBmpMinimise || mixed > 0, qPrintable(QString::number(id)));
            QCOMPARE(qAlpha(canvas.pixel(0, 0)), 0);   // nothing outside the destination
            // The picture is drawn where it was asked for: the ink of its middle row (or of
            // the bar) is there.
            const int inkRow = id == res::kBmpMinimise ? 2 * (2 + 11) : 20;
            QVERIFY2(qAlpha(canvas.pixel(20, inkRow)) == 255, qPrintable(QString::number(id)));
        }
    }

    void MessageBoxIsWideEnoughForItsWholeCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("error") << QStringLiteral("エラーNo.1002");
        QTest::newRow("long") << QStringLiteral("Clipwerk - a caption longer than the box's own text");
    }
    void MessageBoxIsWideEnoughForItsWholeCaption()
    {
        QFETCH(QString, caption);
        QMessageBox box;
        PrepareMessageBox(box, {nullptr, caption, QStringLiteral("x"), BoxIcon::Error});
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // A window manager's title is bold and has icon and buttons beside it.
        QFont title = QApplication::font();
        title.setBold(true);
        QVERIFY2(box.width() >= QFontMetrics(title).horizontalAdvance(caption) + 120,
                 qPrintable(QString::number(box.width())));
        QCOMPARE(box.windowTitle(), caption);
    }

    void AllFilesFilterShowsFilesWithoutExtension_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("shown");
        QTest::newRow("dot pattern hides it") << QStringLiteral("all (*.*)") << false;
        QTest::newRow("english") << ToQtFilters(QStringLiteral("all (*.*)|*.*|")).front() << true;
        QTest::newRow("japanese") << ToQtFilters(QStringLiteral("すべてのファイル  (*.*)|*.*|")).front() << true;
    }
    void AllFilesFilterShowsFilesWithoutExtension()
    {
        QFETCH(QString, filter);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        for (const char* name : {"README", "clip.avi"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFileDialog dialog(nullptr, QString(), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters({filter});
        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model != nullptr);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog.show();
        QVERIFY(loaded.count() > 0 || loaded.wait(5000));
        const QModelIndex root = model->index(dir.path());
        QTRY_VERIFY(model->rowCount(root) > 0);
        QStringList names;
        for (int i = 0; i < model->rowCount(root); ++i) {
            names << model->index(i, 0, root).data().toString();
        }
        QVERIFY2(names.contains(QStringLiteral("clip.avi")), qPrintable(names.join(QLatin1Char(','))));
        QCOMPARE(names.contains(QStringLiteral("README")), shown);
    }

    void FiltersBecomeQtFiltersThatMatchAnyCase_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one") << QStringLiteral("AVI (*.AVI)|*.avi|")
                             << QStringList{QStringLiteral("AVI (*.avi *.AVI)")};
        QTest::newRow("two") << QStringLiteral("AVI (*.AVI)|*.avi|WAV (*.WAV)|*.wav|")
                             << QStringList{QStringLiteral("AVI (*.avi *.AVI)"), QStringLiteral("WAV (*.wav *.WAV)")};
        QTest::newRow("list") << QStringLiteral("WAV-Audio  (*.wav;*.avi)|*.wav; *.avi|")
                              << QStringList{QStringLiteral("WAV-Audio (*.wav *.WAV *.avi *.AVI)")};
        QTest::newRow("all") << QStringLiteral("all (*.*)|*.*|") << QStringList{QStringLiteral("all (*)")};
        QTest::newRow("unterminated") << QStringLiteral("FLV (*.FLV)|*.flv|MP3")
                                      << QStringList{QStringLiteral("FLV (*.flv *.FLV)")};
    }
    void FiltersBecomeQtFiltersThatMatchAnyCase()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(ToQtFilters(filter), expected);
    }
};

QTEST_MAIN(DialogBaseTest)
#include "DialogBaseTest.moc"
