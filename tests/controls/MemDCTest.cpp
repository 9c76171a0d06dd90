#include "controls/MemBmpDC.h"
#include "controls/MemCDC.h"

#include <QtTest>

using clipwerk::CMemBmpDC;
using clipwerk::CMemCDC;

namespace {

constexpr QRgb kGrey = 0xFF808080;   // the transparent colour of the caption row
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;

// 3 × 2: red grey blue / blue red grey
QImage SmallPicture()
{
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb pixels[2][3] = {{kRed, kGrey, kBlue}, {kBlue, kRed, kGrey}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            image.setPixel(x, y, pixels[y][x]);
        }
    }
    return image;
}

QImage WhiteCanvas(int w, int h)
{
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(kWhite);
    return canvas;
}

} // namespace

class MemDCTest : public QObject {
    Q_OBJECT

private slots:
    void emptyRectanglesDrawTheWholePictureAtTheOriginWithoutItsKeyColour()
    {
        CMemBmpDC dc;
        dc.AttachBitmap(SmallPicture());
        QCOMPARE(dc.GetBitmapSize(), QSize(3, 2));
        QImage canvas = WhiteCanvas(5, 4);
        {
            QPainter painter(&canvas);
            dc.TransparentBltTo(painter, QRect(), QRect(), 0x808080);
        }
        QCOMPARE(canvas.pixel(0, 0), kRed);
        QCOMPARE(canvas.pixel(1, 0), kWhite);   // grey left out
        QCOMPARE(canvas.pixel(2, 0), kBlue);
        QCOMPARE(canvas.pixel(1, 1), kRed);
        QCOMPARE(canvas.pixel(2, 1), kWhite);
        QCOMPARE(canvas.pixel(3, 0), kWhite);   // nothing beyond the picture
        QCOMPARE(canvas.pixel(0, 2), kWhite);
    }

    void placedCopyUsesTheGivenRectanglesAndAnotherKey()
    {
        CMemBmpDC dc;
        dc.AttachBitmap(SmallPicture());
        QImage canvas = WhiteCanvas(6, 6);
        {
            QPainter painter(&canvas);
            // The right column (blue over grey) at 4, 4; blue is the key this time.
            dc.TransparentBltTo(painter, QRect(4, 4, 1, 2), QRect(2, 0, 1, 2), 0xFF0000);
        }
        QCOMPARE(canvas.pixel(4, 4), kWhite);
        QCOMPARE(canvas.pixel(4, 5), kGrey);
        // The key changes with the picture: painting on it is seen by the next copy.
        QPainter(&dc.Image()).fillRect(0, 0, 3, 2, QColor(kRed));
        {
            QPainter painter(&canvas);
            dc.TransparentBltTo(painter, QRect(0, 0, 3, 2), QRect(0, 0, 3, 2), 0x0000FF);
        }
        QCOMPARE(canvas.pixel(1, 0), kWhite);   // all red now, red is the key
    }

    void stretchedCopiesStayCrisp()
    {
        CMemCDC dc;
        QVERIFY(!dc.CopyFrom(SmallPicture(), QRect(0, 0, 6, 4), QRect(0, 0, 3, 2)));   // no bitmap yet
        QVERIFY(dc.CreateColorBitmap(6, 4));
        QVERIFY(dc.CopyFrom(SmallPicture(), QRect(0, 0, 6, 4), QRect(0, 0, 3, 2)));
        // Each source pixel becomes a 2 × 2 block of exactly its colour.
        QCOMPARE(dc.Image().pixel(0, 0), kRed);
        QCOMPARE(dc.Image().pixel(1, 1), kRed);
        QCOMPARE(dc.Image().pixel(2, 0), kGrey);
        QCOMPARE(dc.Image().pixel(5, 1), kBlue);
        QCOMPARE(dc.Image().pixel(0, 3), kBlue);

        QImage canvas = WhiteCanvas(3, 2);
        {
            QPainter painter(&canvas);
            dc.CopyTo(painter, QRect(0, 0, 3, 2), QRect(0, 0, 6, 4));
        }
        QCOMPARE(canvas, SmallPicture().convertToFormat(canvas.format()));
    }

    void missingResourceLeavesNoPicture()
    {
        CMemBmpDC dc;
        dc.AttachBitmap(SmallPicture());
        QVERIFY(!dc.LoadBitmap(987654));
        QVERIFY(!dc.HasBitmap());
        QCOMPARE(dc.GetBitmapSize(), QSize(0, 0));
        QImage canvas = WhiteCanvas(2, 2);
        QPainter painter(&canvas);
        dc.TransparentBltTo(painter, QRect(), QRect(), 0);
        painter.end();
        QCOMPARE(canvas.pixel(0, 0), kWhite);
    }
};

QTEST_MAIN(MemDCTest)
#include "MemDCTest.moc"
