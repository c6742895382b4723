// The painter helpers: each leaves the painter in the documented state and
// draws what it says, checked on real pixels.
#include "charts/Graphics_Draw.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

class tst_Graphics_Draw : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    // Styles 0 to 4 map to Qt's solid, dash, dot, dash-dot and dash-dot-dot pens. Numbers above or
    // below that range fall back to solid.
    void lineStyles_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("qtStyle");
        QTest::newRow("solid") << 0 << int(Qt::SolidLine);
        QTest::newRow("dashed") << 1 << int(Qt::DashLine);
        QTest::newRow("dotted") << 2 << int(Qt::DotLine);
        QTest::newRow("dash-dot") << 3 << int(Qt::DashDotLine);
        QTest::newRow("dash-dot-dot") << 4 << int(Qt::DashDotDotLine);
        QTest::newRow("7 is solid") << 7 << int(Qt::SolidLine);
        QTest::newRow("-1 is solid") << -1 << int(Qt::SolidLine);
    }
    void lineStyles()
    {
        QFETCH(int, style);
        QFETCH(int, qtStyle);
        // Each setter replaces one pen attribute and keeps the other two, which the checks after
        // each call confirm.
        QImage img(8, 8, QImage::Format_ARGB32);
        QPainter p(&img);
        CGContextSetStrokeColor(&p, GraphicsColor(1, 0, 0));
        CGContextSetLineWidthStyle(&p, 2.5, style);
        QCOMPARE(int(p.pen().style()), qtStyle);
        QCOMPARE(p.pen().widthF(), 2.5);
        QCOMPARE(p.pen().color(), QColor(Qt::red)); // colour stays
        CGContextSetLineWidth(&p, 4);
        QCOMPARE(int(p.pen().style()), qtStyle); // style stays
        CGContextSetStrokeColor(&p, GraphicsColor(0, 0, 1));
        QCOMPARE(p.pen().widthF(), 4.0); // width stays
    }

    void fillsAndCircles()
    {
        QImage img(40, 40, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // FillSolidRect leaves the painter with no pen and a brush of the fill colour, so a later
        // stroke must set its pen again.
        FillSolidRect(&p, 0, 0, 10, 10, GraphicsColor(0, 1, 0));
        QCOMPARE(p.pen().style(), Qt::NoPen);
        QCOMPARE(p.brush().color(), QColor(Qt::green));
        CGContextSetLineWidthStyle(&p, 1, 0);
        CGContextSetStrokeColor(&p, GraphicsColor(0, 0, 0));
        // A radius of 8 around (25, 25) puts the outline through (33, 25), the pixel checked
        // below.
        MDraw_Circle(&p, FPoint(25, 25), 8);
        QCOMPARE(p.brush().style(), Qt::NoBrush);
        p.end();
        QCOMPARE(img.pixel(5, 5), qRgb(0, 255, 0));
        // A 10-pixel square starting at 0 covers pixels 0 to 9, so (10, 10) lies just outside it.
        QCOMPARE(img.pixel(10, 10), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(25, 25), qRgb(255, 255, 255)); // circle not filled
        QVERIFY(qRed(img.pixel(33, 25)) < 128);             // outline drawn
    }

    void polygonOddEven()
    {
        // A square, then a square with a square hole: odd-even leaves the hole empty.
        QImage img(50, 50, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        CGContextSetNoStroke(&p);
        CGContextSetFillColor(&p, GraphicsColor(0, 0, 0));
        const FPoint pts[] = {{5, 5}, {45, 5}, {45, 45}, {5, 45}};
        // With the stroke off and the fill black, the plain square must cover its centre.
        MDraw_Polygon(&p, pts, 4);
        // These ten points form one path: the outer square, then the inner square, each closed
        // back on its first point.
        const FPoint twice[] = {{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}, {10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}};
        p.end();
        QCOMPARE(img.pixel(25, 25), qRgb(0, 0, 0));
        img.fill(Qt::white);
        // begin() resets the painter to its defaults, so the stroke and fill have to be set again.
        p.begin(&img);
        CGContextSetNoStroke(&p);
        CGContextSetFillColor(&p, GraphicsColor(0, 0, 0));
        MDraw_PolygonFillAndOutline(&p, twice, 10);
        p.end();
        QCOMPARE(img.pixel(25, 25), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(5, 5), qRgb(0, 0, 0));
    }

    void scaleAboutPoint()
    {
        QImage img(8, 8, QImage::Format_ARGB32);
        QPainter p(&img);
        // This scales by 2 about (10, 20). That point stays put, and a point one unit to its right
        // lands two units right.
        setScale(&p, 2.0f, 10.0f, 20.0f);
        QCOMPARE(p.transform().map(QPointF(10, 20)), QPointF(10, 20));
        QCOMPARE(p.transform().map(QPointF(11, 20)), QPointF(12, 20));
    }

    void iconAtDeviceIndependentSize()
    {
        QPixmap icon(20, 10);
        icon.fill(Qt::blue);
        icon.setDevicePixelRatio(2);
        double w, h;
        // The size is in device-independent units, so 20 by 10 pixels at ratio 2 gives 10 by 5.
        getIconSize(&icon, w, h);
        QCOMPARE(w, 10.0);
        QCOMPARE(h, 5.0);
        QImage img(30, 30, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // Drawn at (3, 4), the icon covers x 3 to 12 and y 4 to 8, which is why the pixels just
        // beyond stay white.
        DrawIcon(&p, 3, 4, &icon);
        p.end();
        QCOMPARE(img.pixel(3, 4), qRgb(0, 0, 255));
        QCOMPARE(img.pixel(12, 8), qRgb(0, 0, 255));
        QCOMPARE(img.pixel(13, 8), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(12, 9), qRgb(255, 255, 255));
        // Releasing a null image must be accepted and do nothing.
        CGImageRelease(nullptr);
    }
};

QTEST_MAIN(tst_Graphics_Draw)
#include "tst_Graphics_Draw.moc"
