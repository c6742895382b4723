// The own-ship symbol on a plain north-up chart, drawn offscreen: the
// velocity vector's length, the heading pointer, range rings and the icon's
// colour with and without a fix.
#include "input/OverlayGPSPosition.h"

#include "charts/PolynomialProjection.h"
#include "core/GraphicsResolution.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

// This scale is used on both axes, so 0.01 degree is 200 px.
constexpr double kPixelsPerDegree = 20000;

// North up, kPixelsPerDegree, the image origin at (lat0, lon0).
CPolynomialProjection chart(double lat0, double lon0)
{
    // The terms put x at (lon − lon0) × k and y at (lat0 − lat) × k, with the inverse mapping
    // back. So the ship at 50, −5 on chart(50.01, −5.01) lies 200 px right and 200 px down of the
    // origin.
    double forward[2][10] = {}, inverse[2][10] = {};
    forward[0][0] = -lon0 * kPixelsPerDegree;
    forward[0][2] = kPixelsPerDegree;
    forward[1][0] = lat0 * kPixelsPerDegree;
    forward[1][1] = -kPixelsPerDegree;
    inverse[0][0] = lat0;
    inverse[0][2] = -1 / kPixelsPerDegree;
    inverse[1][0] = lon0;
    inverse[1][1] = 1 / kPixelsPerDegree;
    CPolynomialProjection p;
    p.init(forward, inverse, 100000, 100000, 0, 0);
    return p;
}

COverlayGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

void place(float speed, float course, float heading)
{
    // The fix is valid and the accuracy zero, so the symbol is always mapped here.
    COverlayGPSPosition &o = own();
    o.fix_status = 1;
    o.accuracy = 0;
    o.set_latlon(50, -5);
    o.set_course(course, speed);
    // A fresh compass avoids damping toward an earlier test's heading; 999 means no heading.
    o.compass = CompassDamping();
    o.set_heading(heading, 1);
    // The direction source is chosen anew from the speed, course and heading just set.
    o.evaluate_best_direction();
}

} // namespace

class tst_OverlayGPSPosition_Draw : public QObject
{
    Q_OBJECT
    CPolynomialProjection m_chart = chart(50.01, -5.01);

    // Draws the own ship with its position at (200, 200) of a 400 x 400 image.
    QImage draw(COverlayObject::CMapping &m)
    {
        own().Map(m, m_chart);
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // An empty mapping means the object is not drawn, and a blank image is returned.
        if (m.image.empty())
            return image;
        // The translation puts image[0], the ship's position, at pixel (200, 200) whatever its
        // chart coordinates.
        const QTransform t = QTransform::fromTranslate(200 - m.image[0].x, 200 - m.image[0].y);
        m.object = &own();
        // The visible rectangle is the whole plane, so no part of the symbol is culled.
        if (m.map_to_screen(FRect{-1e9, -1e9, 1e9, 1e9}, t)) {
            QPainter p(&image);
            own().Draw(&p, m);
        }
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // A resolution factor of 1 keeps symbol sizes in plain pixels for the checks below.
        graphicsResolution = 1;
        // The symbol's images, where the icon look-up finds the user's icons.
        const QString icons = QString::fromStdString(getAppDirectory("Icons"));
        QDir().mkpath(icons);
        for (const char *name : {"gps_icon1.svg", "gps_icon2.svg"})
            QVERIFY(QFile::copy(ovtest::sourceDir() + "/resources/Images/" + name, icons + "/" + name));
        COverlayMovingTarget::show_vector = true;
        // With scale 5, the vector covers 5 minutes of travel: 6 kn gives 6 × 5 × 1852 / 60 = 926
        // m.
        COverlayMovingTarget::velocity_vector_scale = 5;
    }

    void vectorLength_data()
    {
        QTest::addColumn<float>("speed");
        QTest::addColumn<double>("metres"); // 0: no vector
        QTest::newRow("6 kn") << 6.f << 926.0;
        QTest::newRow("0.21 kn") << 0.21f << 0.21 * 5 * 1852 / 60;
        // At 0.15 kn the test expects no vector at all, so the tip stays on the ship.
        QTest::newRow("0.15 kn") << 0.15f << 0.0;
    }
    void vectorLength()
    {
        QFETCH(float, speed);
        QFETCH(double, metres);
        place(speed, 90, 999);
        if (speed < 0.3f) {
            // Too slow for the GPS course: the averaged course carries it.
            own().averaged_speed = speed;
            own().avg_east = 1;
            own().avg_north = 0;
            CDataSpeedDirection::use_averaged_direction = true;
            own().evaluate_best_direction();
            // The flag is switched back at once so other tests keep the GPS course.
            CDataSpeedDirection::use_averaged_direction = false;
        }
        COverlayObject::CMapping m;
        own().Map(m, m_chart);
        QCOMPARE(m.image.size(), size_t(5));
        double lat = 0, lon = 0;
        m_chart.xy_to_latlong(m.image[1].x, m.image[1].y, lat, lon);
        // The tolerance is 1 m plus 0.2 %, which is about 2.85 m for 926 m.
        QVERIFY2(std::fabs(own().grid.distance(lat, lon) - metres) < 1 + metres * 0.002,
                 qPrintable(QString::number(own().grid.distance(lat, lon))));
    }

    void iconColourFollowsTheFix()
    {
        place(0, 999, 999);
        COverlayObject::CMapping m;
        QImage withFix = draw(m);
        const QColor c = withFix.pixelColor(200, 200);
        QVERIFY2(c.red() > 150 && c.green() < 80 && c.blue() < 80, qPrintable(c.name()));
        own().fix_status = 0;
        COverlayObject::CMapping m2;
        const QColor grey = draw(m2).pixelColor(200, 200);
        QVERIFY2(std::abs(grey.red() - grey.green()) < 30 && std::abs(grey.green() - grey.blue()) < 30,
                 qPrintable(grey.name()));
    }

    // A compass heading draws a pointer ahead of the icon, no vector.
    void headingPointer()
    {
        place(0.3f, 0, 90);
        // At 0.3 kn with a heading, the compass is expected to be the direction source.
        QCOMPARE(own().direction_source, int(CDataSpeedDirection::SOURCE_COMPASS));
        COverlayObject::CMapping m;
        const QImage image = draw(m);
        // The tip lies 16 px beyond 0.8 of the half icon, to the east.
        const double hot = own().hot_spot;
        QVERIFY(hot > 10);
        const QColor tip = image.pixelColor(int(200 + hot * 0.8 + 10), 200);
        QVERIFY2(tip.red() > 200 && tip.green() < 60, qPrintable(tip.name()));
        // The pixel 30 px above the tip must be white, so the pointer lies on the east axis.
        QCOMPARE(image.pixelColor(int(200 + hot * 0.8 + 10), 170), QColor(Qt::white));
    }

    void rangeRings()
    {
        place(0, 999, 999);
        COverlayMovingTarget::num_range_rings = 2;
        COverlayMovingTarget::range_ring_radius = 0.2f; // nautical miles
        COverlayObject::CMapping m;
        const QImage image = draw(m);
        // This is reset before the checks, so a failing check still leaves no rings for later
        // tests.
        COverlayMovingTarget::num_range_rings = 0;
        const double r = m.screen[2].x - m.screen[0].x;
        // The chart's scale is a north-south one: a nautical mile is a
        // minute of latitude.
        const double expected = 0.2 / 60 * kPixelsPerDegree;
        QVERIFY2(std::fabs(r - expected) / expected < 0.01, qPrintable(QString("%1 %2").arg(r).arg(expected)));
        // A three-pixel band on row 200 is checked, so anti-aliasing that shifts a ring by one
        // pixel still counts.
        auto inked = [&](double x) {
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixelColor(int(std::lround(x)) + dx, 200) != QColor(Qt::white))
                    return true;
            return false;
        };
        QVERIFY(inked(200 + r));
        QVERIFY(inked(200 + 2 * r));
        QVERIFY(!inked(200 + 1.5 * r));
        QVERIFY(!inked(200 + 2.5 * r));
    }

    void approximatePositionNotDrawn()
    {
        place(6, 90, 999);
        // With an accuracy of 10000, Map is expected to produce no points.
        own().accuracy = 10000;
        COverlayObject::CMapping m;
        own().Map(m, m_chart);
        QVERIFY(m.image.empty());
    }
};

QTEST_MAIN(tst_OverlayGPSPosition_Draw)
#include "tst_OverlayGPSPosition_Draw.moc"
