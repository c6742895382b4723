// The elevation service over height tiles of analytic terrains: the level
// search, interpolation (exact on a surface that is a plane in pixels),
// longitudes out of range, the antimeridian, the polar caps, downloads of
// interpolation neighbours, and the service's release while downloads run
// and while other threads look tiles up.
#include "elevation/gxelevationdata.h"

#include "core/DownloadPolicy.h"
#include "core/ServiceHosts.h"
#include "support/Rig.h"
#include "support/TerrainTiles.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {

// A surface that is a plane in the pixels of `level`: a * x + b * y.
std::function<double(double, double)> planeInPixels(int level, double a, double b)
{
    return [=](double lat, double lon) {
        double x, y;
        Google_Grid(level).LatLongToPixelXY(lat, lon, x, y);
        // Pixel corners come back within a hair of whole numbers.
        x = std::round(x * 1e6) / 1e6;
        y = std::round(y * 1e6) / 1e6;
        return a * (x - 256.0 * std::floor(x / 256 / 4) * 4) + b * (y - 256.0 * std::floor(y / 256 / 4) * 4);
    };
}

} // namespace

class tst_GXElevationData : public QObject
{
    Q_OBJECT

    std::unique_ptr<ovtest::Rig> m_rig;
    std::unique_ptr<QTemporaryDir> m_cache;

    GXElevationData *service() { return GXElevationData::g_elevation; }
    QString cache() const { return m_cache->path(); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // The server has the tiles the terrain tool made (the program's
        // built-in ones).
        m_rig = std::make_unique<ovtest::Rig>(ovtest::sourceDir() + "/resources/elev",
                                              QStringList{QString::fromStdString(CServiceHosts::elevation_host)});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(CServiceHosts::elevation_host));
    }
    void init()
    {
        m_cache = std::make_unique<QTemporaryDir>();
        GXElevationData::create(cache().toStdString());
        m_rig->clear();
    }
    void cleanup()
    {
        GXElevationData::release();
        CDownloadPolicy::automatic_download = nullptr;
    }

    // The search starts at the smaller of the maximum and 13 and goes down
    // to the first level that answers; 0 or less is returned at once.
    void bestLevel()
    {
        CDownloadPolicy::automatic_download = [] { return false; };
        const auto height = [](double lat, double lon) { return 100 + lat + lon; };
        for (int level : {13, 9, 4})
            QVERIFY(ovtest::writeHeightTiles(cache(), level, 45.2, 6.1, 45.2, 6.1, height) > 0);
        struct Row
        {
            int maximum, level;
        };
        for (const Row &row : {Row{20, 13}, Row{13, 13}, Row{12, 9}, Row{8, 4}, Row{3, 0}, Row{0, 0}, Row{-3, -3}}) {
            float h = -1;
            QCOMPARE(service()->elevationAtBestLevel(45.2, 6.1, h, row.maximum, true, true), row.level);
            if (row.level > 0)
                QVERIFY2(std::fabs(h - 151.3f) < 0.05, qPrintable(QString::number(h)));
            else
                QCOMPARE(h, -1.f);
        }
        // Beyond 80 degrees: 0 m at the first level tried, no tile asked.
        CDownloadPolicy::automatic_download = nullptr;
        float h = -1;
        QCOMPARE(service()->elevationAtBestLevel(80.0, 6.1, h, 20, true, true), 13);
        QCOMPARE(h, 0.f);
        QCOMPARE(service()->elevationAtBestLevel(-83.5, 6.1, h, 5, false, true), 5);
        QCoreApplication::processEvents();
        QCOMPARE(m_rig->requests().size(), 0);
        QCOMPARE(GXElevationData::levelForSpacing(0, 10), 13);
        QCOMPARE(Google_Grid::levelForResolution(0, 10), 14);
        QCOMPARE(GXElevationData::levelForSpacing(0, 1000), 7);
    }

    // On a surface that is a plane in pixels the interpolated height is the
    // plane's at the point, inside a tile and across tile edges; without
    // interpolation it is the sample of the pixel the point lies in.
    void interpolation()
    {
        CDownloadPolicy::automatic_download = [] { return false; };
        const int level = 11;
        const double a = 0.37, b = -0.21;
        QVERIFY(ovtest::writeHeightTiles(cache(), level, 50.6, -1.6, 50.9, -1.0, planeInPixels(level, a, b)) > 0);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> lat(50.6, 50.9), lon(-1.6, -1.0);
        int compared = 0;
        for (int i = 0; i < 300; ++i) {
            const double p = lat(random), q = lon(random);
            double x, y;
            Google_Grid(level).LatLongToPixelXY(p, q, x, y);
            // Stay inside one period of the plane's repeat (4 tiles).
            if (std::floor(x / 1024) != std::floor((x + 1) / 1024) || std::floor(y / 1024) != std::floor((y + 1) / 1024))
                continue;
            const double expected = planeInPixels(level, a, b)(p, q);
            float h = 0;
            QVERIFY(service()->elevationAtLevel(p, q, level, h, true, false));
            QVERIFY2(std::fabs(h - expected) < 2.0 / 256, qPrintable(QString("%1 vs %2").arg(h).arg(expected)));
            QVERIFY(service()->elevationAtLevel(p, q, level, h, false, false));
            double cx, cy;
            ovtest::pixelToLatLon(level, std::floor(x), std::floor(y), cy, cx);
            QVERIFY(std::fabs(h - planeInPixels(level, a, b)(cy, cx)) < 2.0 / 256);
            ++compared;
        }
        QVERIFY(compared > 250);
    }

    // Longitudes are brought into range once; the last pixel column before
    // 180 E interpolates with column 0 as its right-hand neighbour.
    void longitudesAndTheAntimeridian()
    {
        CDownloadPolicy::automatic_download = [] { return false; };
        const auto height = [](double lat, double lon) { return 10 * lat + std::fabs(lon) / 10; };
        for (int level : {3, 8})
            for (double lon : {-179.99, 179.99, -170.0, 160.0})
                QVERIFY(ovtest::writeHeightTiles(cache(), level, -17.5, lon, -17.5, lon, height) > 0);
        float a = 0, b = 0;
        QVERIFY(service()->elevationAtLevel(-17.5, 190, 8, a, true, false));
        QVERIFY(service()->elevationAtLevel(-17.5, -170, 8, b, true, false));
        QCOMPARE(a, b);
        QVERIFY(service()->elevationAtLevel(-17.5, -200, 8, a, true, false));
        QVERIFY(service()->elevationAtLevel(-17.5, 160, 8, b, true, false));
        QCOMPARE(a, b);
        for (int level : {3, 8}) {
            const double size = 256.0 * (1 << level);
            const double lon = (size - 0.5) / size * 360 - 180; // inside the last pixel column
            float h = 0;
            QVERIFY2(service()->elevationAtLevel(-17.5, lon, level, h, true, false), qPrintable(QString::number(level)));
            QVERIFY2(std::fabs(h - float(-175 + 18)) < 0.2, qPrintable(QString::number(h)));
            QCOMPARE(service()->elevationAtBestLevel(-17.5, lon, h, level, true, false), level);
            QVERIFY(service()->elevationAtLevel(-17.5, 180, level, h, true, false));
        }
    }

    // Only the first of the four samples may start a download: a point whose
    // neighbours lie in a missing tile fails that level without asking for
    // that tile.
    void neighboursAreNotDownloaded()
    {
        const int level = 9;
        const Google_Grid grid(level);
        double x, y;
        grid.LatLongToPixelXY(50.7, -1.3, x, y);
        const int row = int(y) / 256, column = int(x) / 256;
        double lat, lon;
        grid.PixelXYToLatLong(column * 256 + 255.5, row * 256 + 10.5, lat, lon);
        float h = 0;
        QVERIFY(!service()->elevationAtLevel(lat, lon, level, h, true, true));
        QVERIFY(ovtest::waitUntil([&] { return service()->tileIsDownloaded(level, row, column); }));
        QVERIFY(ovtest::waitUntil([&] { return !service()->heightFactory().isWanted(TileKey(level, row, column)); }));
        QVERIFY(!service()->elevationAtLevel(lat, lon, level, h, true, true));
        QCoreApplication::processEvents();
        QCOMPARE(m_rig->requests().size(), 1);
        QVERIFY(!service()->heightFactory().isWanted(TileKey(level, row, column + 1)));
        QVERIFY(service()->elevationAtLevel(lat, lon, level, h, false, true));
        // The sample of the served file.
        auto served = std::make_unique<CachedHeightTile>();
        QVERIFY(served->readTile(QString("%1/resources/elev/terrarium/%2/%3/%4.png")
                                     .arg(ovtest::sourceDir()).arg(level).arg(column).arg(row).toStdString()));
        QCOMPARE(h, served->heights[10 * 256 + 255]);
    }

    // Released with five downloads held at the server: nothing touches the
    // freed store when they end, and a new service works.
    void releaseWithDownloadsRunning()
    {
        QVERIFY(m_rig->fault({{"path", "/terrarium/*"}, {"hold", "all"}}));
        for (int i = 0; i < 7; ++i)
            service()->accessLoadedTile(9, 170 + i / 3, 252 + i % 3, true, [](const float *) {});
        QVERIFY(ovtest::waitUntil([&] { return !m_rig->requests().isEmpty(); }));
        QCOMPARE(service()->heightFactory().inFlightCount(), size_t(5));
        QPointer<QObject> old(service());
        GXElevationData::release();
        QVERIFY(old.isNull());
        QVERIFY(m_rig->release("all"));
        m_rig->clear();
        GXElevationData::create(cache().toStdString());
        float h = 0;
        service()->elevationAtLevel(50.7, -1.3, 9, h, false, true);
        QVERIFY(ovtest::waitUntil([&] { return service()->elevationAtLevel(50.7, -1.3, 9, h, false, false); }));
    }

    // Three threads look tiles up (some loaded, some downloading) while the
    // service is released: their lookups finish on the service they hold,
    // which goes once the last of them lets go.
    void releaseWhileThreadsLookUp()
    {
        QVERIFY(ovtest::writeHeightTiles(cache(), 9, 50.8, -1.2, 50.8, -1.2, [](double, double) { return 5.0; }) > 0);
        std::atomic<int> lookups{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 random(t);
                std::uniform_real_distribution<double> lat(50.5, 51), lon(-1.8, -0.8);
                while (!stop) {
                    const std::shared_ptr<GXElevationData> held = GXElevationData::acquire();
                    if (!held)
                        break;
                    for (int i = 0; i < 20; ++i) {
                        float h;
                        held->elevationAtBestLevel(lat(random), lon(random), h, 9, true, true);
                        held->accessLoadedTile(9, 171, 254, false, [](const float *) {});
                    }
                    ++lookups;
                }
            });
        QVERIFY(ovtest::waitUntil([&] { return lookups > 30; }));
        QPointer<QObject> old(service());
        GXElevationData::release();
        QVERIFY(!service());
        for (auto &t : threads)
            t.join();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(ovtest::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return old.isNull();
        }));
        stop = true;
    }
};

QTEST_GUILESS_MAIN(tst_GXElevationData)
#include "tst_GXElevationData.moc"
