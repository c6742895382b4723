/*
 * Checks a projection that turns latitude and longitude into image pixels and back through two
 * rows of ten polynomial coefficients for each direction, loaded either by init or from a world
 * file. The helper linear builds a north-up georeference at 100 pixels per degree. The slots
 * compare the projection's answers with pixels worked out by hand: an uninitialised object,
 * longitudes turned by a whole circle about the centre longitude, clipping at the image edges, far
 * positions, a shifted cubic round trip, scale and rotation, and good, short and absent world
 * files. Each slot builds its own projection, so none depends on another.
 */
#include "charts/PolynomialProjection.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// A plain linear georeference: 100 pixels per degree, north up, the image
// origin at (lat0, lon0).
CPolynomialProjection linear(double lat0, double lon0, int width, int height, double latShift = 0,
                             double lonShift = 0)
{
    // Index 0 of each row is the constant term. As these rows are set, index 1 multiplies latitude
    // and index 2 longitude in forward, and index 1 multiplies x and index 2 y in inverse. For
    // lat0 10 and lon0 170, the position (5, 179) gives x = -17000 + 17900 = 900 and y = 1000 -
    // 500 = 500.
    double forward[2][10] = {}, inverse[2][10] = {};
    forward[0][0] = -lon0 * 100; // x of (lat, lon)
    forward[0][2] = 100;
    forward[1][0] = lat0 * 100; // y of (lat, lon)
    forward[1][1] = -100;
    inverse[0][0] = lat0; // lat of (x, y)
    inverse[0][2] = -0.01;
    inverse[1][0] = lon0; // lon of (x, y)
    inverse[1][1] = 0.01;
    CPolynomialProjection p;
    // The shifts default to 0, so the helper's projection maps positions to pixels with no datum
    // offset.
    p.init(forward, inverse, width, height, latShift, lonShift);
    return p;
}

} // namespace

class tst_PolynomialProjection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newProjectionIsInvalid()
    {
        // A default-constructed projection reports itself invalid, and xy_to_latlong then writes 0
        // to both outputs rather than leaving the caller's 1s.
        CPolynomialProjection p;
        QVERIFY(!p.isValid());
        double lat = 1, lon = 1;
        p.xy_to_latlong(10, 10, lat, lon);
        QCOMPARE(lat, 0.0);
        QCOMPARE(lon, 0.0);
    }

    void antimeridian_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("x");
        // Image from 170 E, 35900 pixels wide: centre longitude 349.5 - 170 = 179.5.
        QTest::newRow("west of the meridian is taken one turn on") << -179.9 << (180.1 - 170) * 100;
        QTest::newRow("east of it unchanged") << 179.0 << (179.0 - 170) * 100;
        // -0.5 is exactly 180 degrees west of 179.5, and the boundary itself stays unturned,
        // giving x = -17050, far left of the image.
        QTest::newRow("exactly 180 from the centre is not turned") << -0.5 << (-0.5 - 170) * 100;
        // -0.6 is 180.1 degrees west, so it is taken to 359.4 and x = 18940.
        QTest::newRow("just beyond 180 is") << -0.6 << (359.4 - 170) * 100;
    }
    void antimeridian()
    {
        QFETCH(double, lon);
        QFETCH(double, x);
        const auto p = linear(10, 170, 1900, 1000);
        // 1900 pixels at 100 per degree span 19 degrees, so the centre is 170 + 9.5 = 179.5.
        QCOMPARE(p.centreLongitude(), 179.5);
        double gx, gy;
        p.latlong_to_xy(5, lon, gx, gy);
        QVERIFY2(std::abs(gx - x) < 1e-6, qPrintable(QString::number(gx)));
        QVERIFY(std::abs(gy - 500) < 1e-6);
    }

    void clippedPoints_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("inside");
        QTest::newRow("origin") << 0.0 << 0.0 << true;
        // -0.5 lies left of the image yet counts as inside, because the pixel is truncated toward
        // zero to 0, not floored to -1.
        QTest::newRow("half a pixel left truncates to 0") << -0.5 << 3.0 << true;
        // x equal to the width is the first column outside; the valid columns are 0..639.
        QTest::newRow("x = width") << 640.0 << 3.0 << false;
        QTest::newRow("last pixel") << 639.9 << 479.9 << true;
        QTest::newRow("y = height") << 5.0 << 480.0 << false;
        // 1e15 pixels is far beyond any int; it only has to be reported outside.
        QTest::newRow("far away") << 1e15 << 0.0 << false;
    }
    void clippedPoints()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        // The image is 640 × 480 with its origin at (50, -1). Each row's pixel is turned into a
        // position at 100 pixels per degree, so the clipped call sees that same pixel again.
        const auto p = linear(50, -1, 640, 480);
        POINT pt;
        QTEST(p.latlong_to_xy_clipped(50 - y / 100, -1 + x / 100, pt), "inside");
    }

    void farPointsInFPoint()
    {
        const auto p = linear(50, -1, 640, 480);
        FPoint pt;
        // (49, 0) is 1 degree south and 1 degree east of the origin, hence pixel (100, 100).
        QVERIFY(p.latlong_to_xy(49, 0, pt));
        QVERIFY(std::abs(pt.x - 100) < 1e-9 && std::abs(pt.y - 100) < 1e-9);
        // A latitude of 1e9 cannot become a pixel, so the call fails and sets both coordinates to
        // -1.
        QVERIFY(!p.latlong_to_xy(1e9, 0, pt));
        QCOMPARE(pt.x, -1.0);
        QCOMPARE(pt.y, -1.0);
    }

    // A cubic with every term in use: the correction step brings the inverse
    // back to the starting pixel well within the polynomials' own error.
    void shiftedCubicRoundTrip()
    {
        // The forward rows carry terms beyond the constant and first-order ones, while the inverse
        // rows hold only those. Landing within 0.05 pixel of (300, 700) therefore depends on
        // xy_to_latlong refining the inverse's estimate against the forward polynomials.
        double forward[2][10] = {{-4000, 0, 100, 0, 0, 0.002, 0, 0, 0, 1e-5}, {5100, -100, 0, -0.003, 0, 0, 2e-5, 0, 0, 0}};
        // Inverse approximated to first order; the correction step does the rest.
        double inverse[2][10] = {{51, 0, -0.01, 0, 0, 0, 0, 0, 0, 0}, {40, 0.01, 0, 0, 0, 0, 0, 0, 0, 0}};
        CPolynomialProjection p;
        // The latitude shift is 0.001 degrees and the longitude shift -0.002 degrees.
        p.init(forward, inverse, 1000, 1000, 0.001, -0.002);
        double lat, lon, x, y;
        p.xy_to_latlong(300, 700, lat, lon);
        p.latlong_to_xy(lat, lon, x, y);
        QVERIFY2(std::abs(x - 300) < 0.05 && std::abs(y - 700) < 0.05, qPrintable(QString("%1 %2").arg(x).arg(y)));
        // The shift moves positions, not pixels.
        CPolynomialProjection unshifted;
        unshifted.init(forward, inverse, 1000, 1000, 0, 0);
        double lat0, lon0;
        unshifted.xy_to_latlong(300, 700, lat0, lon0);
        // xy_to_latlong adds the shifts: the same pixel comes out 0.001 further north and 0.002
        // further west than without them. The round trip above shows that latlong_to_xy takes them
        // off again.
        QVERIFY(std::abs(lat - lat0 - 0.001) < 1e-12);
        QVERIFY(std::abs(lon - lon0 + 0.002) < 1e-12);
    }

    void scaleAndRotation()
    {
        const auto p = linear(50, -1, 640, 480);
        QVERIFY(std::abs(p.get_scale(10, 10) - 0.6) < 1e-12);
        float c, s;
        // North up with no skew gives cosine 1 and sine 0 exactly, compared as floats.
        p.get_rotation(10, 10, c, s);
        QCOMPARE(c, 1.0f);
        QCOMPARE(s, 0.0f);
    }

    void worldFile()
    {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("chart.tfw").toLocal8Bit();
        FILE *f = std::fopen(path.constData(), "w");
        // A world file holds six numbers, one per line: 0.01 degrees per pixel in x, two zero
        // rotation terms, -0.01 in y, and the position -1.5, 50.5 of the first pixel.
        std::fputs("0.01\n0\n0\n-0.01\n-1.5\n50.5\n", f);
        std::fclose(f);
        CPolynomialProjection p;
        QVERIFY(p.ReadGeoWorldFile(path.constData(), 400, 200));
        QVERIFY(p.isValid());
        double lat, lon;
        // Pixel (100, 100) is 1 degree east and 1 degree south of that origin, so lon -0.5 and lat
        // 49.5.
        p.xy_to_latlong(100, 100, lat, lon);
        QVERIFY(std::abs(lon - (-1.5 + 1)) < 1e-12);
        QVERIFY(std::abs(lat - (50.5 - 1)) < 1e-12);
        double x, y;
        p.latlong_to_xy(lat, lon, x, y);
        QVERIFY(std::abs(x - 100) < 1e-9 && std::abs(y - 100) < 1e-9);
        // 400 pixels × 0.01 = 4 degrees wide, so the centre longitude is -1.5 + 2 = 0.5.
        QVERIFY(std::abs(p.centreLongitude() - 0.5) < 1e-12);

        f = std::fopen(path.constData(), "w");
        // Five numbers on one line are refused, and the failed read leaves the previously good
        // projection invalid.
        std::fputs("0.01 0 0 -0.01 -1.5\n", f);
        std::fclose(f);
        QVERIFY(!p.ReadGeoWorldFile(path.constData(), 400, 200));
        QVERIFY(!p.isValid());
        // A file that does not exist is refused too.
        QVERIFY(!p.ReadGeoWorldFile(dir.filePath("missing.tfw").toLocal8Bit().constData(), 400, 200));
    }
};

QTEST_GUILESS_MAIN(tst_PolynomialProjection)
#include "tst_PolynomialProjection.moc"
