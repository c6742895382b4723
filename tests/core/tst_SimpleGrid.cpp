/*
 * Checks CSimpleGrid, a flat local grid that turns latitude and longitude into metres east (x) and
 * north (y) of an origin, against expected values. It covers the validity check, the per-degree
 * scale tables, origin handling and what an invalid origin returns, round trips and compass
 * bearings, wrapping at ±180°, and agreement with an external geodesic solver. Each test builds
 * its own grid and calls SetOrigin before any conversion, distance or bearing.
 */
#include "core/SimpleGrid.h"

#include "ExternalTool.h"

#include <QTest>
#include <array>
#include <cmath>

// The flat grid against GeographicLib's geodesic solver: points at 1, 10 and
// 100 km in eight directions from origins between the equator and 75°, in
// both hemispheres and astride the antimeridian.
class tst_SimpleGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void validLatLon()
    {
        // Among these inputs only the exact pair 0,0 and latitudes beyond ±90 are rejected; a
        // longitude of 999 at latitude 45 is still expected to pass.
        QVERIFY(!ValidLatLon(0, 0));
        QVERIFY(ValidLatLon(0, 0.0001));
        QVERIFY(ValidLatLon(90, 0));
        QVERIFY(!ValidLatLon(90.0001, 5));
        QVERIFY(!ValidLatLon(-90.0001, 5));
        QVERIFY(ValidLatLon(45, 999));
    }

    void tables()
    {
        // Both tables are indexed by whole degrees of latitude from 0 to 90. The latitude scale
        // grows toward the pole and entry 90 repeats entry 89; the longitude scale shrinks and
        // reaches 0.0 at entry 90.
        QCOMPARE(CSimpleGrid::_nm_per_deg_lat[0], 59.70533251357);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lat[45], 60.00737452742);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lat[89], 60.30973970626);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lat[90], CSimpleGrid::_nm_per_deg_lat[89]);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lon[0], 60.10771641029);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lon[45], 42.57388503989);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lon[89], 1.052552228475);
        QCOMPARE(CSimpleGrid::_nm_per_deg_lon[90], 0.0);
        for (int i = 0; i < 89; ++i) {
            QVERIFY(CSimpleGrid::_nm_per_deg_lat[i] < CSimpleGrid::_nm_per_deg_lat[i + 1]);
            QVERIFY(CSimpleGrid::_nm_per_deg_lon[i] > CSimpleGrid::_nm_per_deg_lon[i + 1]);
        }
    }

    void originAndInvalidGrid()
    {
        CSimpleGrid g;
        g.SetOrigin(0, 0);
        double x, y;
        g.latlon_to_xy(0, 1, x, y);
        // One degree east of an origin at 0,0 gives the table's nautical miles per degree of
        // longitude at row 0, times 1852 metres per nautical mile.
        QCOMPARE(x, 60.10771641029 * 1852);
        QCOMPARE(y, 0.0);
        g.SetOrigin(-45.5, 10);
        // An origin at -45.5 takes half of row 45 and half of row 46. The scale is interpolated
        // between the two whole degrees on either side, using the size of the latitude and
        // ignoring its sign.
        QCOMPARE(g.metres_per_deg_lat,
                 (0.5 * CSimpleGrid::_nm_per_deg_lat[46] + 0.5 * CSimpleGrid::_nm_per_deg_lat[45]) * 1852);

        // A polar origin or a NaN latitude makes the grid invalid, and a conversion from an
        // invalid grid returns 999 for both latitude and longitude.
        g.SetOrigin(90, 0);
        QVERIFY(!g.isValid());
        double lat, lon;
        g.xy_to_latlon(100, 100, lat, lon);
        QCOMPARE(lat, 999.0);
        QCOMPARE(lon, 999.0);
        g.SetOrigin(std::nan(""), 0);
        QVERIFY(!g.isValid());
    }

    void roundTripAndCompass()
    {
        CSimpleGrid g;
        g.SetOrigin(51.5, -1.25);
        double lat, lon, x, y;
        g.latlon_to_xy(51.6, -1.1, x, y);
        g.xy_to_latlon(x, y, lat, lon);
        QCOMPARE(lat, 51.6);
        // Latitude uses Qt's fuzzy compare, while longitude is checked against a fixed 1e-12
        // tolerance.
        QVERIFY(std::fabs(lon + 1.1) < 1e-12);

        double d, b;
        // Bearings are compass degrees clockwise from north: west gives 270, south 180 and north
        // 0. A target at the origin gives distance 0 and bearing 0.
        g.distance_and_bearing(51.5, -1.3, d, b);
        QCOMPARE(b, 270.0);
        g.distance_and_bearing(51.4, -1.25, d, b);
        QCOMPARE(b, 180.0);
        g.distance_and_bearing(51.6, -1.25, d, b);
        QCOMPARE(b, 0.0);
        g.distance_and_bearing(51.5, -1.25, d, b);
        QCOMPARE(d, 0.0);
        QCOMPARE(b, 0.0);
        d = g.distance(51.6, -1.25);
        QCOMPARE(g.distance_squared(51.6, -1.25), d * d);
        QCOMPARE(g.distance(51.6, -1.25), g.distance(51.5, -1.25, 51.6, -1.25));

        // A bearing of 90 with a range of 1000 lands at x 1000 and y 0, so x points east.
        CSimpleGrid::polar_to_xy(90, 1000, x, y);
        QVERIFY(std::fabs(x - 1000) < 1e-3 && std::fabs(y) < 1e-3);
    }

    // Across ±180° distances and bearings are those of the short way round.
    void antimeridian()
    {
        CSimpleGrid g;
        g.SetOrigin(-17.0, 179.5);
        double d, b;
        g.distance_and_bearing(-17.0, -179.5, d, b);
        // From 179.5 to -179.5 is one degree east, not 359 degrees west.
        QVERIFY2(std::fabs(d - 1.0 * g.metres_per_deg_lon) < 1e-6, qPrintable(QString::number(d)));
        QVERIFY(std::fabs(b - 90) < 1e-9);
        QVERIFY(std::fabs(g.distance(-17.0, 179.5, -17.0, -179.5) - g.metres_per_deg_lon) < 1e-6);

        g.SetOrigin(10, -179.9);
        g.distance_and_bearing(10, 179.9, d, b);
        QVERIFY(std::fabs(b - 270) < 1e-9);
        QVERIFY(d < 0.21 * g.metres_per_deg_lon);

        double lat, lon;
        // Going 0.2 degrees west of -179.9 gives 179.9, not -180.1, so the returned longitude is
        // wrapped.
        g.xy_to_latlon(-0.2 * g.metres_per_deg_lon, 0, lat, lon);
        QVERIFY2(std::fabs(lon - 179.9) < 1e-9, qPrintable(QString::number(lon, 'f', 9)));
    }

    void againstGeodSolve_data()
    {
        QTest::addColumn<double>("km");
        QTest::addColumn<double>("maxDistanceError"); // relative
        QTest::addColumn<double>("maxBearingError");  // degrees
        // The flat grid keeps the origin's scale and north: its error grows
        // with distance and with tan(latitude); the bounds hold to 75°.
        QTest::newRow("1 km") << 1.0 << 1.5e-4 << 0.025;
        QTest::newRow("10 km") << 10.0 << 1.5e-3 << 0.25;
        QTest::newRow("100 km") << 100.0 << 1.5e-2 << 2.5;
    }
    void againstGeodSolve()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        QFETCH(double, km);
        QFETCH(double, maxDistanceError);
        QFETCH(double, maxBearingError);
        // Seven origins times eight azimuths give 56 solver cases for each row of data.
        const double origins[][2] = {{0, 0}, {30, 10}, {51.5, -1}, {-45, 170}, {60, 25}, {75, -60}, {-17, 179.9}};
        QString input;
        QList<std::array<double, 3>> cases;
        for (const auto &o : origins)
            for (int az = 0; az < 360; az += 45) {
                // Each input line holds latitude, longitude, azimuth and distance in metres to
                // three decimals.
                input += QString("%1 %2 %3 %4\n").arg(o[0]).arg(o[1]).arg(az).arg(km * 1000, 0, 'f', 3);
                cases.append({o[0], o[1], double(az)});
            }
        // Direct problem: the destination and the exact distance and azimuth.
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-p", "9"}, input));
        // The solver returns one output line per input line, in the same order, so rows[i] belongs
        // to cases[i]. Its first two fields are the destination latitude and longitude.
        QCOMPARE(rows.size(), cases.size());
        double worstD = 0, worstB = 0;
        for (int i = 0; i < rows.size(); ++i) {
            CSimpleGrid g;
            g.SetOrigin(cases[i][0], cases[i][1]);
            double d, b;
            g.distance_and_bearing(rows[i][0].toDouble(), rows[i][1].toDouble(), d, b);
            const double dErr = std::fabs(d - km * 1000) / (km * 1000);
            double bErr = std::fabs(b - cases[i][2]);
            // The bearing error is taken the short way round the circle, so 359 against 1 counts
            // as 2 degrees.
            bErr = std::min(bErr, 360 - bErr);
            worstD = std::max(worstD, dErr);
            worstB = std::max(worstB, bErr);
            QVERIFY2(dErr <= maxDistanceError && bErr <= maxBearingError,
                     qPrintable(QString("origin %1,%2 azimuth %3: distance %4 m bearing %5")
                                    .arg(cases[i][0]).arg(cases[i][1]).arg(cases[i][2]).arg(d).arg(b)));
        }
        // Prints the worst errors even when every case passes, to show how much margin the bounds
        // leave.
        qInfo("%.0f km: worst relative distance error %.2e, worst bearing error %.4f°", km, worstD, worstB);
    }
};

QTEST_GUILESS_MAIN(tst_SimpleGrid)
#include "tst_SimpleGrid.moc"
