#include "controls/DragListBoxEx.h"
#include "controls/DrawHelpers.h"
#include "controls/ExtTitleTip.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace clipwerk;

namespace {

const QString kLongPath = QStringLiteral("/home/user/videos/holiday/2026/a folder with a long name/clip_0001_final.avi");

// A drop of local files from outside the program.
bool DropFiles(QWidget* target, const QStringList& paths, QPoint at = QPoint(5, 5))
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

void MoveMouse(QWidget* viewport, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// A panel that takes the files its list refuses.
class CDropPanel : public QWidget {
public:
    QStringList dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        for (const QUrl& url : event->mimeData()->urls()) {
            dropped << url.toLocalFile();
        }
        event->acceptProposedAction();
    }
};

} // namespace

class DragListBoxExTest : public QObject {
    Q_OBJECT

private slots:
    void deletingKeepsTheSelectionInPlaceOrOnTheNewLastItem()
    {
        CDragListBoxEx list;
        QCOMPARE(list.DeleteSelected(), -1);   // nothing selected
        QCOMPARE(list.AddItem("a"), 0);
        QCOMPARE(list.AddItem("b"), 1);
        QCOMPARE(list.AddFile("c"), 2);
        QCOMPARE(list.InsertItem(1, "x"), 1);
        QCOMPARE(list.Items(), (QStringList{"a", "x", "b", "c"}));
        QCOMPARE(list.DeleteSelected(), -1);
        QCOMPARE(list.count(), 4);

        list.setCurrentRow(1);
        QCOMPARE(list.DeleteSelected(), 3);
        QCOMPARE(list.Items(), (QStringList{"a", "b", "c"}));
        QCOMPARE(list.SelectedIndex(), 1);   // "b" moved into the place
        list.setCurrentRow(2);
        QCOMPARE(list.DeleteSelected(), 2);
        QCOMPARE(list.SelectedIndex(), 1);   // the new last item
        QCOMPARE(list.DeleteItem(7), 2);     // no such item: nothing happens
        QCOMPARE(list.DeleteSelected(), 1);
        QCOMPARE(list.DeleteSelected(), 0);
        QCOMPARE(list.SelectedIndex(), -1);
        QCOMPARE(list.DeleteSelected(), -1);
    }

    void horizontalExtentFollowsTheWidestItem()
    {
        CDragListBoxEx list;
        list.resize(120, 80);
        QCOMPARE(list.HorizontalExtent(), 6);   // empty: 1 + 5
        const QFontMetrics metrics(list.font());
        list.AddItem("short");
        QCOMPARE(list.HorizontalExtent(), metrics.horizontalAdvance("short") + 5);
        list.AddItem(kLongPath);
        list.InsertItem(0, "mid length");
        QCOMPARE(list.HorizontalExtent(), metrics.horizontalAdvance(kLongPath) + 5);
        const int grown = list.HorizontalExtent();
        list.UpdateHorizontalExtent();   // measuring all items again agrees
        QCOMPARE(list.HorizontalExtent(), grown);
        // The scroll range lets the whole long path be seen in the narrow list.
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_VERIFY(list.horizontalScrollBar()->maximum() > 0);
        QCOMPARE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), list.HorizontalExtent());
        list.setCurrentRow(2);
        list.DeleteSelected();
        QCOMPARE(list.Items(), (QStringList{"mid length", "short"}));
        QCOMPARE(list.HorizontalExtent(), metrics.horizontalAdvance("mid length") + 5);
        list.ResetItems();
        QCOMPARE(list.HorizontalExtent(), 6);
        QCOMPARE(list.count(), 0);
    }

    void droppedFilesAreAppendedInOrder()
    {
        CDragListBoxEx list;
        list.AddItem("/m/first.avi");
        QSignalSpy changed(&list, &CDragListBoxEx::ItemsChanged);
        QVERIFY(DropFiles(list.viewport(), {"/m/b.avi", "/m/a.txt", "/m/c.AVI"}));
        QCOMPARE(list.Items(), (QStringList{"/m/first.avi", "/m/b.avi", "/m/a.txt", "/m/c.AVI"}));
        QVERIFY(changed.count() >= 3);
        const QFontMetrics metrics(list.font());
        QCOMPARE(list.HorizontalExtent(), metrics.horizontalAdvance("/m/first.avi") + 5);
    }

    void refusedFilesGoOnToThePanel()
    {
        CDropPanel panel;
        panel.setAcceptDrops(true);
        auto* list = new CDragListBoxEx(&panel);
        list->setGeometry(10, 10, 100, 60);
        list->SetAcceptFiles(false);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Delivered to the widget under the point, and on up to its parents while ignored.
        QVERIFY(DropFiles(list->viewport(), {"/m/one.flv", "/m/two.flv"}));
        QCOMPARE(panel.dropped, (QStringList{"/m/one.flv", "/m/two.flv"}));
        QCOMPARE(list->count(), 0);
        // Accepting again, the list keeps them and the panel sees nothing.
        list->SetAcceptFiles(true);
        QVERIFY(DropFiles(list->viewport(), {"/m/three.flv"}));
        QCOMPARE(list->Items(), QStringList{"/m/three.flv"});
        QCOMPARE(panel.dropped.size(), 2);
    }

    void rowsAreDrawnInTheirColours()
    {
        CDragListBoxEx list;
        list.resize(200, 100);
        list.AddItem("");
        list.AddItem("");
        list.AddItem("");
        list.setCurrentRow(2);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage image = list.viewport()->grab().toImage();
        auto at = [&](int row) {
            const QRect r = list.visualRect(list.model()->index(row, 0));
            return QColor(image.pixel(r.center()));
        };
        QCOMPARE(at(0), QColor(0xDC, 0xEA, 0xF5));   // even rows: 0xF5EADC as 0x00BBGGRR
        QCOMPARE(at(1), QColor(Qt::white));
        QCOMPARE(at(2), QColor(Qt::green));           // selected
        // Rows are filled across the whole width of the list.
        const QRect row1 = list.visualRect(list.model()->index(1, 0));
        QCOMPARE(QColor(image.pixel(list.viewport()->width() - 2, row1.center().y())), QColor(Qt::white));
        const QRect row0 = list.visualRect(list.model()->index(0, 0));
        QCOMPARE(QColor(image.pixel(list.viewport()->width() - 2, row0.center().y())), QColor(0xDC, 0xEA, 0xF5));
        // The selected row carries its dotted focus one pixel inside, from the left edge.
        const QRect r = list.visualRect(list.model()->index(2, 0));
        int black = 0;
        for (int x = 1; x < 60; ++x) {
            black += QColor(image.pixel(x, r.top() + 1)) == QColor(Qt::black) ? 1 : 0;
        }
        QVERIFY(black > 10);
        QCOMPARE(CDragListBoxEx::ItemBackground(4, false), ColorRef{0xF5EADC});
    }

    void reorderingByDraggingMovesTheItem()
    {
        // Drags need a window system that runs them; the off-screen one ends every drag at
        // once. This case also runs under a virtual X server where one is installed.
        if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
            QGuiApplication::platformName() == QLatin1String("minimal")) {
            QSKIP("this platform runs no drags");
        }
        CDragListBoxEx list;
        list.resize(200, 120);
        for (const char* name : {"a", "b", "c"}) {
            list.AddItem(name);
        }
        list.show();
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        QSignalSpy changed(&list, &CDragListBoxEx::ItemsChanged);
        QWindow* window = list.windowHandle();
        QWidget* viewport = list.viewport();
        const QRect first = list.visualRect(list.model()->index(0, 0));
        const QRect last = list.visualRect(list.model()->index(2, 0));
        const QPoint from = viewport->mapTo(&list, first.center());
        const QPoint to = viewport->mapTo(&list, QPoint(last.center().x(), last.bottom() + 6));
        // The drag runs its own event loop; the moves and the release reach it from there.
        QTimer::singleShot(50, [&] {
            QTest::mouseMove(window, to - QPoint(0, 10));
            QTest::mouseMove(window, to);
        });
        QTimer::singleShot(150, [&] { QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to); });
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(window, from + QPoint(0, QApplication::startDragDistance() + 4));
        QTest::mouseMove(window, from + QPoint(0, 2 * QApplication::startDragDistance() + 8));
        QTRY_COMPARE(list.Items(), (QStringList{"b", "c", "a"}));
        QVERIFY(changed.count() >= 1);
    }

    void tipShowsTheWholeTextBelowTheItemLeftOfTheMouse()
    {
        QWidget window;
        window.setGeometry(200, 150, 300, 200);
        auto* list = new CDragListBoxEx(&window);
        list->setGeometry(10, 10, 120, 100);
        list->AddItem("short");
        list->AddItem(kLongPath);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);

        QWidget* viewport = list->viewport();
        const QRect item = list->visualRect(list->model()->index(1, 0));
        const QPoint mouse(60, item.center().y());
        MoveMouse(viewport, mouse);
        CExtTitleTip& tip = list->Tip();
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.Text(), kLongPath);
        QCOMPARE(tip.ItemRect(), item);
        QCOMPARE(tip.pos(), viewport->mapToGlobal(QPoint(mouse.x() - 30, item.top() + item.height())));
        const QFontMetrics metrics(viewport->font());
        QCOMPARE(tip.size(), QSize(metrics.horizontalAdvance(kLongPath) + 3, metrics.height() + 5));

        // Moving within the item keeps the tip; leaving it hides the tip.
        QMouseEvent inside(QEvent::MouseMove, QPointF(0, 0), QPointF(viewport->mapToGlobal(mouse + QPoint(5, 0))),
                           Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tip, &inside);
        QVERIFY(tip.isVisible());
        QMouseEvent outside(QEvent::MouseMove, QPointF(0, 0),
                            QPointF(viewport->mapToGlobal(QPoint(mouse.x(), item.top() - 3))), Qt::NoButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tip, &outside);
        QVERIFY(!tip.isVisible());

        // The short item gets its tip too; below the last item there is none.
        MoveMouse(viewport, QPoint(20, list->visualRect(list->model()->index(0, 0)).center().y()));
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.Text(), QString("short"));
        tip.HideTip();
        MoveMouse(viewport, QPoint(20, viewport->height() - 3));
        QVERIFY(!tip.isVisible());
    }

    void tipIsNotShownWithAButtonHeldOrWithoutFocus()
    {
        QWidget window;
        auto* list = new CDragListBoxEx(&window);
        list->setGeometry(0, 0, 120, 100);
        list->AddItem(kLongPath);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        const QPoint point(20, list->visualRect(list->model()->index(0, 0)).center().y());
        QMouseEvent drag(QEvent::MouseMove, QPointF(point), QPointF(list->viewport()->mapToGlobal(point)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drag);
        QVERIFY(!list->Tip().isVisible());
        QMouseEvent shifted(QEvent::MouseMove, QPointF(point), QPointF(list->viewport()->mapToGlobal(point)),
                            Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
        QApplication::sendEvent(list->viewport(), &shifted);
        QVERIFY(!list->Tip().isVisible());
        MoveMouse(list->viewport(), point);   // the same move without a key shows it
        QVERIFY(list->Tip().isVisible());
        list->Tip().HideTip();

        list->Tip().ShowTip(QRect(0, 0, 10, 10), QString(), QPoint(0, 0));   // empty text
        QVERIFY(!list->Tip().isVisible());

        list->clearFocus();
        QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY(QApplication::focusWidget() == nullptr);
        MoveMouse(list->viewport(), point);
        QVERIFY(!list->Tip().isVisible());
    }

    void tipLeftOfTheDesktopIsMovedOntoIt()
    {
        QWidget window;
        window.setGeometry(0, 0, 200, 120);
        auto* list = new CDragListBoxEx(&window);
        list->setGeometry(0, 0, 150, 100);
        list->AddItem(kLongPath);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        const QPoint point(4, list->visualRect(list->model()->index(0, 0)).center().y());
        QVERIFY(list->viewport()->mapToGlobal(QPoint(point.x() - 30, 0)).x() < 0);
        MoveMouse(list->viewport(), point);
        QVERIFY(list->Tip().isVisible());
        QCOMPARE(list->Tip().x(), list->screen()->virtualGeometry().left());
    }

    void wheelOverTheTipScrollsTheList()
    {
        QWidget window;
        auto* list = new CDragListBoxEx(&window);
        list->setGeometry(0, 0, 150, 80);
        for (int i = 0; i < 40; ++i) {
            list->AddItem(QString("item %1").arg(i));
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QWidget* viewport = list->viewport();
        const QPoint point(60, list->visualRect(list->model()->index(0, 0)).center().y());
        MoveMouse(viewport, point);
        CExtTitleTip& tip = list->Tip();
        QVERIFY(tip.isVisible());
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        const QPoint global = viewport->mapToGlobal(point);
        QWheelEvent wheel(QPointF(tip.mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&tip, &wheel);
        QVERIFY(!tip.isVisible());
        QTRY_VERIFY(list->verticalScrollBar()->value() > 0);
    }

    void clickOnTheTipReachesTheItemUnderIt()
    {
        QWidget window;
        window.setGeometry(100, 100, 300, 200);
        auto* list = new CDragListBoxEx(&window);
        list->setGeometry(0, 0, 150, 150);
        list->AddItem(kLongPath);
        list->AddItem("second");
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QWidget* viewport = list->viewport();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        MoveMouse(viewport, QPoint(60, first.center().y()));
        CExtTitleTip& tip = list->Tip();
        QVERIFY(tip.isVisible());
        // The tip lies over the second row; a click on it selects that row.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        const QPoint global = viewport->mapToGlobal(QPoint(60, second.top() + 2));
        QVERIFY(tip.geometry().contains(global));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(tip.mapFromGlobal(global)), QPointF(global),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tip, &press);
        QVERIFY(!tip.isVisible());
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(tip.mapFromGlobal(global)), QPointF(global),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tip, &release);
        QTRY_COMPARE(list->SelectedIndex(), 1);
    }
};

QTEST_MAIN(DragListBoxExTest)
#include "DragListBoxExTest.moc"
