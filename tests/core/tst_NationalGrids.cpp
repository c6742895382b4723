/*
 * Checks the program's Transverse Mercator projections, national grid conversions and geocentric
 * helpers. Each grid test converts sample points with the program's own code, then runs cs2cs on
 * an equivalent PROJ parameter string and compares the results. It then converts cs2cs's grid
 * coordinates back with the program's code and measures the error in metres. gridReferences covers
 * the letter-square text of the British and Irish grids, including reading it back. geocentric
 * covers an ellipsoid XYZ round trip, course and speed from a velocity vector, and a Molodensky
 * shift there and back.
 */
#include "core/ProjectUTM.h"
#include "core/UnitsIrishGrid.h"
#include "core/UnitsOSGB.h"

#include "ExternalTool.h"

#include <QTest>
#include <cmath>

// The program's Transverse Mercator and Helmert code against PROJ's cs2cs,
// given explicit parameter strings (a +towgs84 Helmert, not EPSG codes,
// whose grid shifts differ by metres), and against the Ordnance Survey's
// worked example.
namespace {
// A geographic position in degrees, latitude first; cs2csForward writes it longitude first because
// the longlat source takes longitude before latitude.
struct Point
{
    double lat, lon;
};

// Geographic WGS84, the source system of every cs2cs call, spelled out with semi-axes and a zero
// +towgs84 in the same style as the targets.
const char *const kWGS84 = "+proj=longlat +a=6378137 +b=6356752.3141 +towgs84=0,0,0 +no_defs";
// British National Grid on the Airy ellipsoid with a seven-term Helmert shift, compared with
// CUnitsOSGB in both directions.
const char *const kBNG = "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 "
                         "+a=6377563.396 +b=6356256.91 "
                         "+towgs84=446.448,-125.157,542.060,0.1502,0.2470,0.8421,-20.4894 +units=m +no_defs";
// Irish Grid on its own ellipsoid with its own Helmert terms, compared with CUnitsIrishGrid in
// both directions.
const char *const kIrish = "+proj=tmerc +lat_0=53.5 +lon_0=-8 +k=1.000035 +x_0=200000 +y_0=250000 "
                           "+a=6377340.189 +b=6356034.447938534 "
                           "+towgs84=482.530,-130.596,564.557,-1.042,-0.214,-0.631,8.15 +units=m +no_defs";
// The same false origin, scale and central meridian are passed to utm_proj::init for the NZTM row,
// so both sides project identically.
const char *const kNZTM = "+proj=tmerc +lat_0=0 +lon_0=173 +k=0.9996 +x_0=1600000 +y_0=10000000 "
                          "+a=6378137 +b=6356752.3141 +towgs84=0,0,0 +units=m +no_defs";

// The central meridian of a zone is zone*6-183: zone 31 gives 3°E, zone 1 gives 177°W and zone 60
// gives 177°E.
QString utmString(int zone)
{
    return QString("+proj=tmerc +lat_0=0 +lon_0=%1 +k=0.9996 +x_0=500000 +y_0=0 +a=6378137 +b=6356752.3141 "
                   "+towgs84=0,0,0 +units=m +no_defs")
        .arg(zone * 6 - 183);
}

// cs2cs from geographic WGS84 to `target` for each point: E, N.
QList<QPair<double, double>> cs2csForward(const QString &target, const QList<Point> &points)
{
    // Ten decimals keep input rounding far below the millimetre tolerances.
    QString input;
    for (const Point &p : points)
        input += QString::asprintf("%.10f %.10f\n", p.lon, p.lat);
    // The arguments become -f %.4f, the source tokens, +to, then the target tokens; -f fixes the
    // output at four decimals, 0.1 mm.
    QStringList args = QString(kWGS84).split(' ');
    args.prepend("%.4f");
    args.prepend("-f");
    args << "+to" << target.split(' ');
    QList<QPair<double, double>> out;
    // Rows with fewer than two fields are dropped, so a failed conversion shows as a size mismatch
    // in the caller rather than as zeros.
    for (const QStringList &row : ovtest::toolLines(ovtest::runTool("cs2cs", args, input)))
        if (row.size() >= 2)
            out.append({row[0].toDouble(), row[1].toDouble()});
    return out;
}

// Metres between two nearby positions.
double metresApart(double lat1, double lon1, double lat2, double lon2)
{
    // Flat approximation: a degree of latitude is taken as 111320 m and a degree of longitude
    // shrinks by cos(latitude). It holds only for the small separations checked here; for example,
    // 1e-8° of latitude is about 1.1 mm.
    const double dy = (lat2 - lat1) * 111320.0;
    const double dx = (lon2 - lon1) * 111320.0 * std::cos(lat1 * M_PI / 180);
    return std::hypot(dx, dy);
}
} // namespace

class tst_NationalGrids : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 52°39'27.2531"N 1°43'4.5177"E on Airy 1830 is E 651409.903,
    // N 313177.270; and back.
    void ordnanceSurveyWorkedExample()
    {
        utm_proj p;
        // The worked example is given on Airy 1830, so utm_proj is applied directly to the
        // latitude and longitude, with no WGS84 step.
        p.init_OSGB();
        // Degrees, minutes and seconds to decimal: 52 + 0.65 + 0.0075703 ≈ 52.6575703 and 1 +
        // 0.7166667 + 0.0012549 ≈ 1.7179216.
        const double lat = 52 + 39 / 60.0 + 27.2531 / 3600, lon = 1 + 43 / 60.0 + 4.5177 / 3600;
        double E, N;
        p.lat_lon_to_E_N(lat, lon, E, N);
        // Half a millimetre, because the published values have three decimals.
        QVERIFY2(std::fabs(E - 651409.903) < 0.0005, qPrintable(QString::number(E, 'f', 4)));
        QVERIFY2(std::fabs(N - 313177.270) < 0.0005, qPrintable(QString::number(N, 'f', 4)));
        double lat2, lon2;
        // The reverse direction starts from the published values and is judged in metres on the
        // ground, within 1 mm.
        p.E_N_to_lat_lon(651409.903, 313177.270, lat2, lon2);
        QVERIFY2(metresApart(lat, lon, lat2, lon2) < 0.001,
                 qPrintable(QString("%1 %2").arg(lat2, 0, 'f', 10).arg(lon2, 0, 'f', 10)));
    }

    void againstCs2cs_data()
    {
        QTest::addColumn<QString>("grid");
        // The same bound applies to the grid distance forward and to metresApart on the way back.
        QTest::addColumn<double>("tolerance"); // metres, both directions
        // The series formulae agree with PROJ to a fraction of a millimetre
        // within 5 degrees of the central meridian.
        QTest::newRow("UTM") << "utm" << 0.002;
        QTest::newRow("NZTM") << "nztm" << 0.002;
        // The national grids do the Helmert shift at height 0 with one-step
        // geocentric conversions: a few millimetres.
        QTest::newRow("British National Grid") << "osgb" << 0.01;
        QTest::newRow("Irish Grid") << "irish" << 0.01;
    }
    void againstCs2cs()
    {
        OVTEST_REQUIRE_TOOL("cs2cs");
        QFETCH(QString, grid);
        QFETCH(double, tolerance);

        // The UTM list includes 0°E, which lies on a zone edge 3° from its central meridian, the
        // farthest a point can be inside a zone.
        QList<Point> points;
        if (grid == "utm")
            points = {{51.5, 0.0}, {51.5, 2.95}, {-33.86, 151.21}, {0.5, -80.5}, {64.1, -21.9}, {-54.8, -68.3},
                      {10.0, 126.9}, {71.0, 25.78}};
        else if (grid == "osgb")
            points = {{51.4779, 0.0}, {55.9533, -3.1883}, {50.066, -5.714}, {60.155, -1.145}, {52.63, 1.30},
                      {57.48, -4.22}};
        else if (grid == "irish")
            points = {{53.35, -6.26}, {53.27, -9.05}, {54.597, -5.93}, {51.897, -8.47}, {55.38, -7.37}};
        else
            points = {{-41.29, 174.78}, {-36.85, 174.76}, {-43.53, 172.63}, {-46.41, 168.35}, {-34.43, 172.68}};

        for (const Point &pt : points) {
            double E = 0, N = 0;
            QString target;
            utm_proj proj;
            if (grid == "utm") {
                // Zone from longitude: 0°E gives floor(31) = 31, 151.21°E gives floor(56.2) = 56
                // and -80.5° gives floor(17.58) = 17.
                const int zone = int(std::floor((186 + pt.lon) / 6));
                target = utmString(zone);
                // proj is created per point and keeps this zone for the reverse conversion at the
                // end of the iteration.
                proj.init_WGS84();
                proj.set_zone(zone);
                proj.lat_lon_to_E_N(pt.lat, pt.lon, E, N);
            } else if (grid == "osgb") {
                target = kBNG;
                QVERIFY(CUnitsOSGB::WGS84_lat_long_to_OS_grid(pt.lat, pt.lon, E, N));
            } else if (grid == "irish") {
                target = kIrish;
                QVERIFY(CUnitsIrishGrid::WGS84_lat_long_to_Irish_grid(pt.lat, pt.lon, E, N));
            } else {
                target = kNZTM;
                // The arguments follow kNZTM's +x_0, +y_0, +k, +lat_0 and +lon_0 in that order.
                proj.init(kWGS84_a, kWGS84_b, 1600000, 10000000, 0.9996, 0, 173);
                proj.lat_lon_to_E_N(pt.lat, pt.lon, E, N);
            }
            // One point per call, because each UTM point may need its own zone string.
            const auto ref = cs2csForward(target, {pt});
            QCOMPARE(ref.size(), 1);
            const QString where = QString("%1 at %2, %3: ours %4 %5, cs2cs %6 %7")
                                      .arg(grid).arg(pt.lat).arg(pt.lon)
                                      .arg(E, 0, 'f', 4).arg(N, 0, 'f', 4)
                                      .arg(ref[0].first, 0, 'f', 4).arg(ref[0].second, 0, 'f', 4);
            // hypot of the easting and northing differences is the straight-line grid distance.
            QVERIFY2(std::hypot(E - ref[0].first, N - ref[0].second) < tolerance, qPrintable(where));

            // Back from cs2cs's grid coordinates to WGS84.
            double lat, lon;
            // The reverse step starts from cs2cs's coordinates, not the program's own, so errors
            // in the two directions cannot cancel.
            if (grid == "osgb")
                CUnitsOSGB::OS_grid_to_WGS84_lat_long(ref[0].first, ref[0].second, lat, lon);
            else if (grid == "irish")
                CUnitsIrishGrid::Irish_grid_to_WGS84_lat_long(ref[0].first, ref[0].second, lat, lon);
            else
                proj.E_N_to_lat_lon(ref[0].first, ref[0].second, lat, lon);
            QVERIFY2(metresApart(pt.lat, pt.lon, lat, lon) < tolerance,
                     qPrintable(where + QString(" back: %1 %2").arg(lat, 0, 'f', 9).arg(lon, 0, 'f', 9)));
        }
    }

    void gridReferences()
    {
        CUnitsOSGB osgb;
        CUnitsIrishGrid irish;
        std::string text;
        QVERIFY(osgb.format(51.4779, 0.0, text));
        // rfind at position 0 is a prefix test for the 100 km square letters.
        QVERIFY2(text.rfind("TQ ", 0) == 0, text.c_str());
        QVERIFY(irish.format(53.35, -6.26, text));
        QVERIFY2(text.rfind("O ", 0) == 0, text.c_str());
        // Off grid, format answers false and writes the fixed text checked next.
        QVERIFY(!osgb.format(45.0, -30.0, text));
        QCOMPARE(text, std::string("<off grid>"));
        QVERIFY(!irish.format(45.0, -30.0, text));
        QCOMPARE(text, std::string("<off grid>"));

        // TQ 388 772 is the south-west corner of its 100 m square.
        double lat, lon, E, N;
        // The grid reference is read into WGS84 latitude and longitude, then projected back. The
        // three-digit halves are 100 m units, so 388 and 772 give 38800 and 77200 within the
        // square; the 5 cm bound checks the square's corner, not its centre.
        QVERIFY(osgb.scan("TQ 388 772", lat, lon));
        QVERIFY(CUnitsOSGB::WGS84_lat_long_to_OS_grid(lat, lon, E, N));
        QVERIFY(std::fabs(E - 538800) < 0.05 && std::fabs(N - 177200) < 0.05);
        // Leading blanks and a tab, lower-case letters, and ten unbroken digits all read as the
        // same corner.
        QVERIFY(osgb.scan(" \ttq3880077200", lat, lon)); // 10 digits, lower case
        QVERIFY(CUnitsOSGB::WGS84_lat_long_to_OS_grid(lat, lon, E, N));
        QVERIFY(std::fabs(E - 538800) < 0.05 && std::fabs(N - 177200) < 0.05);
        // Digit groups of unequal length are rejected, as are a non-existent square and a lone
        // letter.
        QVERIFY(!osgb.scan("TQ 3887 772", lat, lon)); // 7 digits
        QVERIFY(!osgb.scan("AQ 388 772", lat, lon));
        QVERIFY(!osgb.scan("T", lat, lon));

        // "I" reads as "J".
        double lat2, lon2;
        QVERIFY(irish.scan("I 123 456", lat, lon));
        QVERIFY(irish.scan("J 123 456", lat2, lon2));
        QCOMPARE(lat, lat2);
        QCOMPARE(lon, lon2);
        // A digit where the square letter belongs is rejected.
        QVERIFY(!irish.scan("5 123 456", lat, lon));

        // Written and read back to the metre in both grids.
        for (const Point &p : {Point{51.4779, 0.0}, Point{57.48, -4.22}, Point{60.155, -1.145}}) {
            QVERIFY(osgb.format(p.lat, p.lon, text));
            QVERIFY(osgb.scan(text.c_str(), lat, lon));
            QVERIFY2(metresApart(p.lat, p.lon, lat, lon) < 1.0, text.c_str());
        }
        for (const Point &p : {Point{53.35, -6.26}, Point{55.38, -7.37}, Point{51.897, -8.47}}) {
            QVERIFY(irish.format(p.lat, p.lon, text));
            QVERIFY(irish.scan(text.c_str(), lat, lon));
            QVERIFY2(metresApart(p.lat, p.lon, lat, lon) < 1.0, text.c_str());
        }
    }

    // The far edge of the Irish grid has no square letter: off grid.
    void irishFarEdge()
    {
        double lat, lon;
        // An easting of 399999.9 rounds to 400000 at the nearest metre, right on the far edge.
        CUnitsIrishGrid::Irish_grid_to_WGS84_lat_long(399999.9, 300000, lat, lon);
        double E, N;
        QVERIFY(CUnitsIrishGrid::WGS84_lat_long_to_Irish_grid(lat, lon, E, N));
        char letter;
        int e, n;
        // The letter-and-integer overload must succeed exactly when the rounded easting stays
        // below 400000, whichever side of 399999.5 the round trip lands.
        QCOMPARE(CUnitsIrishGrid::WGS84_lat_long_to_Irish_grid(lat, lon, letter, e, n), std::floor(E + 0.5) < 400000);
    }

    void geocentric()
    {
        ellipsoid w;
        w.init(kWGS84_a, kWGS84_b, 40.0);
        double X, Y, Z, lat, lon, h;
        // Projects a point on the surface (height 0) to geocentric XYZ.
        w.lat_long_to_XYZ(40.0, -75.0, X, Y, Z);
        w.XYZ_to_lat_long_H(X, Y, Z, lat, lon, h);
        // Height comes back within 1 mm of zero because the point was placed on the surface.
        QVERIFY(std::fabs(lat - 40.0) < 1e-9 && std::fabs(lon + 75.0) < 1e-9 && std::fabs(h) < 1e-3);

        // Due east at 10 m/s on the equator at 0°E is course 90, 19.44 kn.
        const double pos[3] = {kWGS84_a, 0, 0}, vel[3] = {0, 10, 0};
        double course, speed;
        // crs_spd is static and takes position and velocity vectors. 10 m/s is 36000 m per hour,
        // and 36000 / 1852 ≈ 19.4384 knots.
        ellipsoid::crs_spd(pos, vel, course, speed);
        QVERIFY(std::fabs(course - 90) < 1e-9);
        QVERIFY(std::fabs(speed - 19.438444924406046) < 1e-9);

        // A zero shift changes nothing; a shift round trip comes back.
        Molodensky m(6378206.4, 6356583.8, -8, 160, 176);
        double la = 40, lo = -100;
        // The shift must move the point by more than 1 m.
        m.ToWGS84(la, lo);
        QVERIFY(metresApart(40, -100, la, lo) > 1);
        // The inverse shift only has to come back within 0.5 m, not exactly.
        m.FromWGS84(la, lo);
        QVERIFY(metresApart(40, -100, la, lo) < 0.5);
    }
};

QTEST_GUILESS_MAIN(tst_NationalGrids)
#include "tst_NationalGrids.moc"
