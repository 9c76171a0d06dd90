#include "controls/BmpColorBtn.h"
#include "controls/ColorButton.h"
#include "controls/DrawHelpers.h"
#include "controls/IconButton.h"
#include "controls/LinkButton.h"
#include "controls/TitleBar.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace clipwerk;

namespace {

constexpr ColorRef kBackground = 0xFFFFFF;
constexpr ColorRef kText = 0x000000;
constexpr ColorRef kDisabled = 0x808080;
constexpr ColorRef kHover = 0xFF00FF;

// Colours compared as plain 8-bit RGB values.
QColor PixelOf(QWidget& widget, int x, int y)
{
    return QColor(widget.grab().toImage().pixel(x, y));
}

QColor Rgb(const QColor& colour)
{
    return QColor(colour.rgb());
}

// Black pixels along row y from x0 to x1.
int BlackInRow(QWidget& widget, int y, int x0, int x1)
{
    const QImage image = widget.grab().toImage();
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        n += QColor(image.pixel(x, y)) == QColor(Qt::black) ? 1 : 0;
    }
    return n;
}

void SendMove(QWidget* widget, QPoint local, Qt::MouseButtons buttons = Qt::NoButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::NoButton, buttons,
                     modifiers);
    QApplication::sendEvent(widget, &move);
}

void SendButton(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QImage Picture(int w, int h, QRgb fill)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

} // namespace

class ButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void linkButtonShowsHoverColourOnlyAfterAMoveUntilLeave()
    {
        CLinkButton button(kBackground, kText, kDisabled, kHover);
        button.setText("web");
        button.resize(80, 20);
        button.show();
        QVERIFY(!button.IsHovering());
        QCOMPARE(button.LabelColor(button.ItemState()), kText);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(button.LabelColor(button.ItemState()), kText);   // entering alone is no move
        SendMove(&button, QPoint(10, 10));
        QVERIFY(button.IsHovering());
        QCOMPARE(button.LabelColor(button.ItemState()), kHover);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QVERIFY(!button.IsHovering());
        QCOMPARE(button.LabelColor(button.ItemState()), kText);
        QCOMPARE(PixelOf(button, 0, 0), ToQColor(kBackground));
    }

    void disabledLinkButtonAlwaysUsesTheDisabledColour()
    {
        CLinkButton button(kBackground, kText, kDisabled, kHover);
        SendMove(&button, QPoint(3, 3));
        QVERIFY(button.IsHovering());
        button.setEnabled(false);
        QVERIFY((button.ItemState() & kOdsDisabled) != 0);
        QCOMPARE(button.LabelColor(button.ItemState()), kDisabled);
    }

    void labelIsDrawnInTheStateColour()
    {
        // A wide block of text gives pixels of exactly the pen colour in the glyph strokes.
        CLinkButton button(kBackground, 0x0000FF, kDisabled, kHover);
        button.setText("MMMMMMMM");
        QFont f = button.font();
        f.setPixelSize(30);
        f.setBold(true);
        button.setFont(f);
        button.resize(300, 60);
        auto countColour = [&button](const QColor& colour) {
            const QImage image = button.grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    n += image.pixelColor(x, y) == colour ? 1 : 0;
                }
            }
            return n;
        };
        QVERIFY(countColour(ToQColor(0x0000FF)) > 20);   // red text
        button.setEnabled(false);
        QCOMPARE(countColour(ToQColor(0x0000FF)), 0);
        QVERIFY(countColour(ToQColor(kDisabled)) > 20);
    }

    void colourButtonFramesByStyle_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<int>("corner");   // 0 background, 1 raised, 2 sunken
        QTest::newRow("raised") << 0 << false << false << 1;
        QTest::newRow("raised pressed") << 0 << false << true << 2;
        QTest::newRow("flat") << 1 << false << false << 0;
        QTest::newRow("flat pressed without mouse") << 1 << false << true << 0;
        QTest::newRow("flat under mouse") << 1 << true << false << 1;
        QTest::newRow("flat under mouse pressed") << 1 << true << true << 2;
        QTest::newRow("edge only pressed") << 2 << true << false << 0;
        QTest::newRow("edge only pressed, pressed") << 2 << false << true << 2;
    }

    void colourButtonFramesByStyle()
    {
        QFETCH(int, style);
        QFETCH(bool, hover);
        QFETCH(bool, pressed);
        QFETCH(int, corner);
        CColorButton button(0x80FFFF, kText, kDisabled, kHover, style);
        button.resize(60, 24);
        if (hover) {
            SendMove(&button, QPoint(5, 5));
        }
        button.setDown(pressed);
        const QColor expected = corner == 0 ? Rgb(ToQColor(0x80FFFF))
                                : corner == 1 ? Rgb(EdgeColors(EdgeKind::Raised, button.palette()).outerTopLeft)
                                              : Rgb(EdgeColors(EdgeKind::Sunken, button.palette()).outerTopLeft);
        QCOMPARE(PixelOf(button, 0, 0), expected);
        const QColor bottomRight = PixelOf(button, 59, 23);
        QCOMPARE(bottomRight, corner == 0   ? Rgb(ToQColor(0x80FFFF))
                              : corner == 1 ? Rgb(EdgeColors(EdgeKind::Raised, button.palette()).outerBottomRight)
                                            : Rgb(EdgeColors(EdgeKind::Sunken, button.palette()).outerBottomRight));
    }

    void raisedButtonShowsItsFocusFourPixelsInside()
    {
        QWidget window;
        auto* button = new CColorButton(0xFFFFFF, kText, kDisabled, kHover, 0, &window);
        button->setGeometry(0, 0, 60, 30);
        auto* other = new QPushButton("other", &window);
        other->setGeometry(0, 40, 60, 30);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(BlackInRow(*button, 4, 4, 55), 0);
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        // A dotted line on row 4 from x 4 to 55, nothing on the rows just outside or inside it.
        QVERIFY(BlackInRow(*button, 4, 4, 55) > 10);
        QCOMPARE(BlackInRow(*button, 3, 0, 59), 0);
        QCOMPARE(BlackInRow(*button, 5, 5, 54), 0);
        QVERIFY(BlackInRow(*button, 25, 4, 55) > 10);
    }

    void iconButtonDrawsTheIconOfItsState()
    {
        const QIcon normal(QPixmap::fromImage(Picture(32, 32, 0xFFFF0000)));
        const QIcon disabled(QPixmap::fromImage(Picture(32, 32, 0xFF0000FF)));
        CIconButton button(normal, disabled, 0xFFFFFF, kText, kDisabled, kHover, 0);
        button.resize(120, 40);
        QCOMPARE(CIconButton::IconRect(QRect(0, 0, 120, 40)), QRect(16, 4, 32, 32));
        QCOMPARE(PixelOf(button, 30, 20), QColor(Qt::red));
        button.setDown(true);   // pressed: moved by one pixel right and down
        QCOMPARE(PixelOf(button, 48, 36), QColor(Qt::red));
        button.setDown(false);
        button.setEnabled(false);
        QCOMPARE(PixelOf(button, 30, 20), QColor(Qt::blue));

        CIconButton noDisabledIcon(normal, QIcon(), 0xFFFFFF, kText, kDisabled, kHover, 0);
        noDisabledIcon.resize(120, 40);
        noDisabledIcon.setEnabled(false);
        QCOMPARE(PixelOf(noDisabledIcon, 30, 20), QColor(Qt::white));
    }

    void bitmapButtonCentresItsPictureWithoutTheKeyColour()
    {
        CBmpColorBtn button;
        QImage picture = Picture(5, 3, 0xFFFF0000);
        picture.setPixel(0, 0, 0xFF808080);
        button.BitmapDC().AttachBitmap(picture);
        button.SetBackgroundColor(0xBFFF80);
        button.SetTransparentColor(0x808080);
        button.resize(16, 16);
        const QImage image = button.grab().toImage();
        // Centre 8, 8: the 5 × 3 picture covers x 6..10, y 7..9, its full size.
        const QColor background = ToQColor(0xBFFF80);
        QCOMPARE(image.pixelColor(6, 7), background);   // the grey pixel is left out
        QCOMPARE(image.pixelColor(7, 7), QColor(Qt::red));
        QCOMPARE(image.pixelColor(10, 9), QColor(Qt::red));
        QCOMPARE(image.pixelColor(11, 9), background);
        QCOMPARE(image.pixelColor(5, 8), background);
        QCOMPARE(image.pixelColor(8, 10), background);
        QCOMPARE(image.pixelColor(0, 0), background);
    }

    void titleBarTextIsTheDarkShadeInABoldFontNoTallerThanTheBar()
    {
        CTitleBar bar;
        bar.resize(200, 16);
        bar.SetTitle("Clipwerk");
        bar.SetBackgroundColor(0x101010);
        QCOMPARE(bar.TitleColor(), ColorRef{0x909090});
        bar.SetBackgroundColor(0xFF8080);
        QCOMPARE(bar.TitleColor(), ColorRef{0x7F0000});
        QFont big = bar.font();
        big.setPixelSize(40);
        bar.setFont(big);
        QCOMPARE(QFontInfo(bar.TitleFont()).pixelSize(), 16);
        QVERIFY(bar.TitleFont().bold());
        QFont small = bar.font();
        small.setPixelSize(11);
        bar.setFont(small);
        QCOMPARE(QFontInfo(bar.TitleFont()).pixelSize(), 11);
        // Nothing is drawn in the text area left of x = 30 but the background.
        const QImage image = bar.grab().toImage();
        for (int x = 22; x < 30; ++x) {
            for (int y = 0; y < 16; ++y) {
                QCOMPARE(image.pixelColor(x, y), ToQColor(0xFF8080));
            }
        }
    }

    void titleBarDragMovesTheWindowWithTheLeftButtonOnly_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::NoModifier) << true;
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::NoModifier) << false;
        QTest::newRow("left and right") << int(Qt::LeftButton | Qt::RightButton) << int(Qt::NoModifier) << false;
        QTest::newRow("left with shift") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << false;
    }

    void titleBarDragMovesTheWindowWithTheLeftButtonOnly()
    {
        QFETCH(int, buttons);
        QFETCH(int, modifiers);
        QFETCH(bool, moves);
        QWidget window;
        window.setGeometry(100, 100, 300, 200);
        auto* bar = new CTitleBar(&window);
        bar->setGeometry(0, 0, 260, 16);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(bar, &QAbstractButton::clicked);
        const QPoint start = window.pos();
        const auto held = Qt::MouseButtons(buttons);
        const Qt::MouseButton first = (held & Qt::LeftButton) ? Qt::LeftButton : Qt::RightButton;
        SendButton(bar, QEvent::MouseButtonPress, QPoint(50, 8), first, held);
        // The window follows the mouse: the bar stays under the same local point.
        QMouseEvent move(QEvent::MouseMove, QPointF(90, 38), QPointF(bar->mapToGlobal(QPoint(50, 8)) + QPoint(40, 30)),
                         Qt::NoButton, held, Qt::KeyboardModifiers(modifiers));
        QApplication::sendEvent(bar, &move);
        SendButton(bar, QEvent::MouseButtonRelease, QPoint(50, 8), first, held & ~Qt::MouseButtons(first));
        QCOMPARE(window.pos(), moves ? start + QPoint(40, 30) : start);
        if (moves) {
            QCOMPARE(clicked.count(), 0);   // a drag is no click
        }
    }
};

QTEST_MAIN(ButtonsTest)
#include "ButtonsTest.moc"
