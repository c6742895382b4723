// The Web Mercator tile grid against GDAL: pixel positions against
// gdaltransform's EPSG:3857 metres, tile paths against the tiles gdal2tiles
// writes, and the level and address rules.
#include "elevation/gridGoogle.h"

#include "core/ExternalTool.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {
// Half the width of the EPSG:3857 square in metres, so eastings and northings run from minus this
// to plus this and map linearly onto a level's pixels.
constexpr double kGridHalfWorld = 20037508.342789244; // pi * 6378137
} // namespace

class tst_gridGoogle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every point of the table at every level 0 to 20: x and y equal
    // gdaltransform's metres scaled to the level's pixels. 85.06 lies beyond
    // the grid: y is the top edge and the answer false.
    void pixelsAgainstGdaltransform()
    {
        OVTEST_REQUIRE_TOOL("gdaltransform");
        struct Point
        {
            double lat, lon;
        };
        // The table holds both edge latitudes of the grid, both sides of the antimeridian, the
        // origin and points in each hemisphere.
        const QList<Point> points{{85.05112878, 0},  {-85.05112878, 10}, {0, 180},        {0, -180},
                                  {50.7619, -1.2976}, {50.9, -1.4},      {-17.7134, 178.065}, {-18.1416, -179.9},
                                  {0, 0},            {45, 90},          {-60, -120}};
        QString input;
        for (const Point &p : points)
            input += QString("%1 %2\n").arg(p.lon, 0, 'g', 17).arg(p.lat, 0, 'g', 17);
        // Each output row holds one point's easting in its first field and northing in its second,
        // in table order.
        const auto rows = ovtest::toolLines(
            ovtest::runTool("gdaltransform", {"-s_srs", "EPSG:4326", "-t_srs", "EPSG:3857"}, input));
        QCOMPARE(rows.size(), points.size());
        int compared = 0;
        for (int level = 0; level <= 20; ++level) {
            const Google_Grid grid(level);
            // Pixels across the whole grid at this level: 256 at level 0, 268435456 at level 20.
            const double size = 256.0 * double(1 << level);
            for (int i = 0; i < points.size(); ++i) {
                // Easting minus the half world maps to pixel 0 and plus the half world to size;
                // for example, easting 0 at level 1 gives 256.
                const double ex = (rows[i][0].toDouble() + kGridHalfWorld) / (2 * kGridHalfWorld) * size;
                // The northing is subtracted from the half world because pixel y grows southward
                // while northing grows northward.
                const double ey = (kGridHalfWorld - rows[i][1].toDouble()) / (2 * kGridHalfWorld) * size;
                double x, y;
                QVERIFY(grid.LatLongToPixelXY(points[i].lat, points[i].lon, x, y));
                // The tolerance grows with the grid size, about 0.27 pixel at level 20, and the
                // constant term keeps it above zero near the origin.
                const double tolerance = 1e-9 * size + 1e-9;
                QVERIFY2(std::fabs(x - ex) <= tolerance && std::fabs(y - ey) <= tolerance,
                         qPrintable(QString("level %1 point %2: %3,%4 vs %5,%6")
                                        .arg(level).arg(i).arg(x, 0, 'f', 6).arg(y, 0, 'f', 6).arg(ex, 0, 'f', 6)
                                        .arg(ey, 0, 'f', 6)));
                ++compared;
            }
        }
        // Confirms that every level and every point was compared.
        QCOMPARE(compared, 21 * int(points.size()));
        double x, y;
        // Beyond the grid the call returns false, but y is still clamped to the nearest edge: 0 at
        // the top and 8192, the level-5 size, at the bottom.
        QVERIFY(!Google_Grid(5).LatLongToPixelXY(85.06, 3, x, y));
        QCOMPARE(y, 0.0);
        QVERIFY(!Google_Grid(5).LatLongToPixelXY(-85.06, 3, x, y));
        QCOMPARE(y, 8192.0);
        // Longitude 180 is accepted and lands on x equal to the size, 2048 at level 3.
        QVERIFY(Google_Grid(3).LatLongToPixelXY(0, 180, x, y));
        QCOMPARE(x, 2048.0); // one past the last column
    }

    // The tiles of the Solent demo area at levels 5 to 9 are the ones
    // gdal2tiles --xyz writes for a raster of that area, path for path.
    void tilePathsAgainstGdal2tiles()
    {
        OVTEST_REQUIRE_TOOL("gdal2tiles.py");
        OVTEST_REQUIRE_TOOL("gdal_create");
        QTemporaryDir dir;
        // With the 140 by 68 output size below, each raster pixel covers 0.01 degree in both
        // directions.
        const double west = -2.05, east = -0.65, south = 50.45, north = 51.13;
        bool ok = false;
        // Every pixel is burnt to 7, so the band is not empty and gdal2tiles writes tiles over the
        // whole area.
        ovtest::runTool("gdal_create",
                        {"-of", "GTiff", "-outsize", "140", "68", "-bands", "1", "-burn", "7", "-a_srs", "EPSG:4326",
                         "-a_ullr", QString::number(west), QString::number(north), QString::number(east),
                         QString::number(south), dir.filePath("area.tif")},
                        {}, &ok);
        QVERIFY(ok);
        ovtest::runTool("gdal2tiles.py", {"--xyz", "-z", "5-9", "-w", "none", "-q", dir.filePath("area.tif"),
                                          dir.filePath("tiles")},
                        {}, &ok);
        QVERIFY(ok);
        QSet<QString> theirs;
        QDirIterator it(dir.filePath("tiles"), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            theirs.insert(it.next().mid(dir.filePath("tiles").size()));
        QSet<QString> ours;
        const Google_Tiles format("/%d/%d/%d.png");
        for (int level = 5; level <= 9; ++level) {
            const Google_Grid grid(level);
            double x0, y0, x1, y1;
            // The north-west corner gives the smallest pixel x and y and the south-east corner the
            // largest, so the loops cover the area's tiles inclusively.
            QVERIFY(grid.LatLongToPixelXY(north, west, x0, y0));
            QVERIFY(grid.LatLongToPixelXY(south, east, x1, y1));
            for (int row = int(y0 / 256); row <= int(y1 / 256); ++row)
                for (int column = int(x0 / 256); column <= int(x1 / 256); ++column) {
                    QVERIFY(Google_Grid::isValidRowCol(level, row, column));
                    ours.insert(QString::fromStdString(format.filename(level, row, column)));
                }
        }
        // Guards against both sets being empty and comparing equal.
        QVERIFY(theirs.size() > 5);
        QCOMPARE(ours, theirs);
    }

    void levelForResolution_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("metres");
        QTest::addColumn<int>("level");
        QTest::newRow("30 m at the equator") << 0.0 << 30.0 << 12;
        QTest::newRow("1000 m at the equator") << 0.0 << 1000.0 << 7;
        QTest::newRow("half a metre") << 0.0 << 0.5 << 20;
        // A latitude beyond the grid's edge gives level 0.
        QTest::newRow("beyond the grid") << 86.0 << 30.0 << 0;
        QTest::newRow("at the limit") << 85.05112878 << 30.0 << 9;
        QTest::newRow("coarse") << 0.0 << 200000.0 << 1;
        QTest::newRow("1 m") << 0.0 << 1.0 << 17;
    }
    void levelForResolution()
    {
        QFETCH(double, lat);
        QFETCH(double, metres);
        QFETCH(int, level);
        QCOMPARE(Google_Grid::levelForResolution(lat, metres), level);
    }

    // Ground resolution, the inverse at the centre and the edges, addresses
    // and file names.
    void resolutionInverseAndAddresses()
    {
        // At level 0 on the equator one pixel spans the equator's length in metres divided by 256.
        QVERIFY(std::fabs(Google_Grid::GroundResolution(0, 0) - 156543.03392804097) < 1e-6);
        // Level 12 divides the level-0 value by 4096, and the cosine of 60 degrees halves it
        // again.
        QVERIFY(std::fabs(Google_Grid::GroundResolution(60, 12) - 156543.03392804097 / 4096 / 2) < 1e-6);
        for (int level : {0, 7, 20}) {
            const Google_Grid grid(level);
            double lat, lon;
            // The centre pixel maps back to latitude and longitude zero.
            QVERIFY(grid.PixelXYToLatLong(grid.size() / 2, grid.size() / 2, lat, lon));
            QVERIFY(std::fabs(lat) < 1e-12 && std::fabs(lon) < 1e-12);
            QVERIFY(grid.PixelXYToLatLong(0, 0, lat, lon));
            QVERIFY(std::fabs(lat - 85.05112878) < 1e-8);
            QCOMPARE(lon, -180.0);
            // A pixel off the grid returns false, with the latitude clamped to the nearer edge
            // latitude.
            QVERIFY(!grid.PixelXYToLatLong(1, -0.5, lat, lon));
            QCOMPARE(lat, 85.05112878);
            QVERIFY(!grid.PixelXYToLatLong(1, grid.size() + 0.5, lat, lon));
            QCOMPARE(lat, -85.05112878);
        }
        QVERIFY(Google_Grid::isValidRowCol(0, 0, 0));
        // Level 3 has 8 rows and 8 columns, so index 8 or -1 is out of range, while 16383 is the
        // last index at level 14.
        QVERIFY(!Google_Grid::isValidRowCol(3, 8, 0));
        QVERIFY(!Google_Grid::isValidRowCol(3, 0, 8));
        QVERIFY(!Google_Grid::isValidRowCol(3, -1, 0));
        QVERIFY(Google_Grid::isValidRowCol(14, 16383, 16383));
        // The format takes the level, then the column, then the row, so row 1500 and column 2100
        // give 2100 before 1500 in the path.
        QCOMPARE(Google_Tiles("/terrarium/%d/%d/%d.png").filename(12, 1500, 2100),
                 std::string("/terrarium/12/2100/1500.png"));
    }
};

// Runs the test slots without creating a GUI application.
QTEST_GUILESS_MAIN(tst_gridGoogle)
#include "tst_gridGoogle.moc"
