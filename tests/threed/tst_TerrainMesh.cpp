// Terrain meshes over height tiles written by the test: the strip layout,
// which samples of which source tile each vertex takes (finer levels than
// the tiles, coarse fallbacks, the antimeridian), normals when none are
// made, texture coordinates against a linear chart projection, stale jobs
// and results, and the texture's fitting of a block to a chart.
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapTexture.h"
#include "threed/TerrainMesh.h"
#include "threed/ChartPainters.h"

#include "core/DownloadPolicy.h"
#include "elevation/gridGoogle.h"
#include "elevation/gxelevationdata.h"
#include "support/TerrainTiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// A height that names its source sample: exact in the tile encoding.
double heightOfPixel(long x, long y) { return double(x % 2000) + 2000.0 * double(y % 7); }

// Writes the height tiles rows r0..r1, columns c0..c1 of `level`.
void writeTiles(const QString &root, int level, int r0, int r1, int c0, int c1)
{
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
            const QString dir = QStringLiteral("%1/terrarium/%2/%3").arg(root).arg(level).arg(col);
            QDir().mkpath(dir);
            const QImage image = ovtest::heightTileImage(
                [&](int x, int y) { return heightOfPixel(long(col) * 256 + x, long(row) * 256 + y); });
            QVERIFY(image.save(QStringLiteral("%1/%2.png").arg(dir).arg(row)));
        }
}

struct MeshVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

MeshVertex vertexAt(const MeshResult &r, int index)
{
    MeshVertex out{};
    std::memcpy(&out, r.vertices.constData() + size_t(index) * size_t(r.stride), size_t(r.stride));
    return out;
}

// A chart projection linear in latitude and longitude.
CPolynomialProjection linearProjection()
{
    // x = 1000 + 2000 * (lon + 1.5), y = 800 - 3000 * (lat - 50.5) and back.
    double forward[2][10] = {{1000 + 3000, 0, 2000}, {800 + 3000 * 50.5, -3000}};
    double inverse[2][10] = {{50.5 + 800.0 / 3000, 0, -1.0 / 3000}, {-1.5 - 0.5, 1.0 / 2000}};
    CPolynomialProjection p;
    p.init(forward, inverse, 20000, 20000, 0, 0);
    return p;
}

// One map object and its manager.
class Dot : public COverlayObject
{
public:
    Dot() : COverlayObject(AIS_PREFIX << 28, AIS_TARGET) {}
    void Map(CMapping &mapping, const CPolynomialProjection &) const override
    {
        mapping.image = {FPoint{10, 10}};
        mapping.kind = CMapping::HIT_POINTS;
        mapping.count = 1;
        mapping.set_bounds();
    }
    void Draw(QPainter *, CMapping &) const override {}
};
class Dots : public COverlayManager
{
public:
    Dot dot;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override { fn(dot); }
};

class Host : public IThreeDMapHost
{
public:
    ThreeDViewState state;
    int downloads = 0;
    ThreeDViewState &viewState() override { return state; }
    void DownloadBestFreeMap() override { ++downloads; }
};

} // namespace

class tst_TerrainMesh : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_cache;
    QString cache() const { return m_cache->path(); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        CDownloadPolicy::automatic_download = [] { return false; };
    }
    void init() { m_cache = std::make_unique<QTemporaryDir>(); }
    void cleanup() { GXElevationData::release(); }

    void stripLayout()
    {
        const QByteArray three = get_triangle_strip_indexes(3, 1);
        const int *p = reinterpret_cast<const int *>(three.constData());
        QCOMPARE(std::vector<int>(p, p + three.size() / 4),
                 (std::vector<int>{0, 0, 0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8, 8}));

        const QByteArray full = get_triangle_strip_indexes(3, 256);
        QCOMPARE(full.size() / 4, 1179647);
        const int *f = reinterpret_cast<const int *>(full.constData());
        QCOMPARE(f[0], 0);
        // The first row's strip: 0, the pairs (i, i + 768), then 1535; the
        // second row starts at 768.
        QCOMPARE(f[1], 0);
        QCOMPARE(f[2], 0);
        QCOMPARE(f[3], 768);
        QCOMPARE(f[1536], 767);
        QCOMPARE(f[1537], 767 + 768);
        QCOMPARE(f[1538], 1535);
        QCOMPARE(f[1539], 768);

        QCOMPARE(triangle_strip_size(1, 5), 0);
        QCOMPARE(triangle_strip_size(5, 1), 0);
        QCOMPARE(triangle_strip_size(2, 2), 6);
    }

    // Each vertex takes the source sample under it, from the deepest level
    // whose centre tile is loaded, at 256 / 2^k samples per tile side.
    void sourceSamples_data()
    {
        QTest::addColumn<int>("tileLevel");
        QTest::addColumn<int>("meshLevel");
        QTest::addColumn<int>("samples");
        QTest::newRow("same level") << 9 << 9 << 256;
        QTest::newRow("finer than 13") << 13 << 15 << 64;
        QTest::newRow("level 17") << 13 << 17 << 16;
        QTest::newRow("coarse tiles only") << 7 << 9 << 64;
        QTest::newRow("coarsest that still builds") << 4 << 9 << 8;
        QTest::newRow("too coarse") << 3 << 9 << 0;
    }
    void sourceSamples()
    {
        QFETCH(int, tileLevel);
        QFETCH(int, meshLevel);
        QFETCH(int, samples);
        // A block whose top-left tile is not aligned with the source tiles,
        // so that the offsets inside the first source tile are not 0.
        const int row = (300 << (meshLevel - 9)) + (1 << (meshLevel - 9)) - 1;
        const int col = (400 << (meshLevel - 9)) + (1 << (meshLevel - 9)) - 1;
        const int k = meshLevel - tileLevel;
        writeTiles(cache(), tileLevel, (row >> k) - 1, ((row + 3) >> k) + 1, (col >> k) - 1, ((col + 3) >> k) + 1);
        GXElevationData service(cache().toStdString());

        MeshJob job;
        job.level = meshLevel;
        job.row = row;
        job.col = col;
        job.numTiles = 3;
        job.grid.SetOrigin(45, 10);
        auto result = GeometryWorker::build(job, service);
        if (samples == 0) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->samples, samples);
        QCOMPARE(result->key, GeometryWorker::jobKey(meshLevel, row, col));
        const int n = 3 * samples;
        QCOMPARE(result->vertices.size(), qsizetype(n) * n * 24);
        int compared = 0;
        for (int v = 0; v < n; v += std::max(1, n / 50))
            for (int c = 0; c < n; c += std::max(1, n / 60)) {
                // MeshVertex (v, c) lies at mesh-level pixel (col * 256 + c * step, ...),
                // which is source pixel (col * samples + c, ...).
                const long sx = long(col) * samples + c, sy = long(row) * samples + v;
                QCOMPARE(vertexAt(*result, v * n + c).z, float(heightOfPixel(sx, sy)));
                ++compared;
            }
        QVERIFY(compared > 100);
        // No normal tiles are made: every normal faces up, and that alone
        // does not make the mesh incomplete.
        const MeshVertex corner = vertexAt(*result, n * n - 1);
        QCOMPARE(QVector3D(corner.nx, corner.ny, corner.nz), QVector3D(0, 0, 1));
        QVERIFY(result->gotAll);
    }

    // Normals are asked for but missing: upward, and the mesh is incomplete.
    void missingNormals()
    {
        writeTiles(cache(), 6, 20, 24, 30, 34);
        GXElevationData service(cache().toStdString());
        service.getNormalData();
        MeshJob job;
        job.level = 6;
        job.row = 21;
        job.col = 31;
        job.numTiles = 3;
        job.grid.SetOrigin(45, 10);
        auto result = GeometryWorker::build(job, service);
        QVERIFY(result);
        QVERIFY(!result->gotAll);
        const MeshVertex mid = vertexAt(*result, 384 * 768 + 384);
        QCOMPARE(QVector3D(mid.nx, mid.ny, mid.nz), QVector3D(0, 0, 1));
    }

    // A block at the east edge of the grid continues with the tiles west of
    // the antimeridian.
    void antimeridian()
    {
        writeTiles(cache(), 3, 2, 6, 0, 7);
        GXElevationData service(cache().toStdString());
        MeshJob job;
        job.level = 3;
        job.row = 3;
        job.col = 7;
        job.numTiles = 3;
        job.grid.SetOrigin(10, 179);
        auto result = GeometryWorker::build(job, service);
        QVERIFY(result);
        QVERIFY(result->gotAll);
        const int n = 768;
        for (int c : {0, 255, 256, 300, 511, 512, 767}) {
            const long sx = (long(7) * 256 + c) % 2048;
            QCOMPARE(vertexAt(*result, 10 * n + c).z, float(heightOfPixel(sx, 3 * 256 + 10)));
        }
    }

    // Positions against the grid and texture coordinates against the chart
    // projection, at every vertex of a textured mesh.
    void positionsAndTexture()
    {
        writeTiles(cache(), 10, 340, 346, 505, 511);
        GXElevationData service(cache().toStdString());
        MeshJob job;
        job.level = 10;
        job.row = 342;
        job.col = 507;
        job.numTiles = 3;
        job.stride = 32;
        job.textured = true;
        job.grid.SetOrigin(50.4, -1.3);
        job.alignment.projection = linearProjection();
        job.alignment.originX = 960;
        job.alignment.originY = 320;
        job.alignment.extentX = 8064;
        job.alignment.extentY = 6000;
        auto result = GeometryWorker::build(job, service);
        QVERIFY(result);
        const Google_Grid grid(10);
        const int n = 768;
        int compared = 0;
        for (int v = 0; v < n; v += 31)
            for (int c = 0; c < n; c += 29) {
                double lat, lon, x, y, px, py;
                grid.PixelXYToLatLong(507 * 256.0 + c, 342 * 256.0 + v, lat, lon);
                job.grid.latlon_to_xy(lat, lon, x, y);
                job.alignment.projection.latlong_to_xy(lat, lon, px, py);
                const MeshVertex vx = vertexAt(*result, v * n + c);
                QVERIFY2(std::fabs(vx.x - x) < 0.05 && std::fabs(vx.y - y) < 0.05,
                         qPrintable(QStringLiteral("%1 %2").arg(v).arg(c)));
                QVERIFY(std::fabs(vx.u - (px - 960) / 8064) < 1e-6);
                QVERIFY(std::fabs(vx.v - (py - 320) / 6000) < 1e-6);
                ++compared;
            }
        QCOMPARE(compared, 25 * 27);
    }

    // A job that is no longer its geometry's newest is skipped.
    void staleJobSkipped()
    {
        writeTiles(cache(), 6, 20, 24, 30, 34);
        GXElevationData::create(cache().toStdString());
        GeometryWorker worker;
        worker.newest = std::make_shared<std::atomic<uint32_t>>(2);
        QSignalSpy results(&worker, &GeometryWorker::vertexDataReady);
        MeshJob job;
        job.level = 6;
        job.row = 21;
        job.col = 31;
        job.numTiles = 3;
        job.grid.SetOrigin(45, 10);
        job.serial = 1;
        worker.setupGeometry(job);
        QCOMPARE(results.count(), 0);
        job.serial = 2;
        worker.setupGeometry(job);
        QCOMPARE(results.count(), 1);
    }

    // Results for another block or another grid origin are dropped; the one
    // for the present block is adopted without copying its bytes, and then
    // a real worker thread builds the view's block.
    void acceptance()
    {
        writeTiles(cache(), 6, 20, 24, 30, 34);
        GXElevationData::create(cache().toStdString());
        Host host;
        host.state.location = DblPoint{10.0, 45.0};
        CThreeDMap view;
        view.setHost(&host);
        auto *geometry = new ThreeDMapGeometry;
        geometry->setParent(&view);
        geometry->setNumTiles(3);
        view.init();
        QCOMPARE(view.geometries().size(), size_t(1));
        view.setTileLevel(6);
        geometry->updateTile(true);
        QVERIFY(geometry->dirty);

        MeshJob job;
        job.level = 6;
        job.row = geometry->tileRow();
        job.col = geometry->tileColumn();
        job.numTiles = 3;
        job.grid = view.grid();
        GXElevationData service(cache().toStdString());
        QSignalSpy arrived(geometry, &ThreeDMapGeometry::meshArrived);

        MeshJob other = job;
        other.col += 1;
        geometry->vertexDataReady(GeometryWorker::build(other, service));
        MeshJob moved = job;
        moved.grid.SetOrigin(46, 10);
        geometry->vertexDataReady(GeometryWorker::build(moved, service));
        QCOMPARE(arrived.count(), 2);
        QCOMPARE(arrived.at(0).at(0).toBool(), false);
        QCOMPARE(arrived.at(1).at(0).toBool(), false);
        QVERIFY(geometry->vertexBytes().isEmpty());

        auto good = GeometryWorker::build(job, service);
        const char *bytes = good->vertices.constData();
        geometry->vertexDataReady(good);
        QCOMPARE(arrived.last().at(0).toBool(), true);
        QCOMPARE(geometry->vertexBytes().constData(), bytes);
        QVERIFY(geometry->dataLoaded());

        // The dropped results scheduled a forced pass: it posts a job to the
        // worker thread, whose mesh is adopted.
        arrived.clear();
        QVERIFY(arrived.wait(20000));
        QCOMPARE(arrived.last().at(0).toBool(), true);
        QCOMPARE(geometry->samplesPerTile(), 256);
        QCOMPARE(geometry->stride(), 24);
    }

    // The texture rectangle of a block's chart-pixel box.
    void textureFit_data()
    {
        QTest::addColumn<CBounds>("box");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<int>("originX");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("zoomStep");
        QTest::newRow("8064 wide") << CBounds(1000.4, 9000.7, 10, 500) << true << 960 << 2016 << 2;
        QTest::newRow("640 wide") << CBounds(0, 600, 0, 600) << true << 0 << 640 << 0;
        QTest::newRow("left of the chart") << CBounds(-10.5, 50, 0, 60) << true << -64 << 128 << 0;
        QTest::newRow("3000 exactly") << CBounds(64, 64 + 2999, 0, 10) << true << 64 << 3008 / 2 << 1;
        QTest::newRow("too wide") << CBounds(0, 200000, 0, 10) << true << 0 << (200064 >> 6) << 6;
        QTest::newRow("not finite") << CBounds(std::nan(""), 10, 0, 10) << false << 0 << 0 << 6;
        QTest::newRow("beyond 2^30") << CBounds(0, 3e9, 0, 10) << false << 0 << 0 << 6;
    }
    void textureFit()
    {
        QFETCH(CBounds, box);
        QFETCH(bool, fits);
        QFETCH(int, originX);
        QFETCH(int, width);
        QFETCH(int, zoomStep);
        ThreeDMapTexture::Fit fit;
        QCOMPARE(ThreeDMapTexture::fitTexture(box, fit), fits);
        QCOMPARE(fit.zoomStep, zoomStep);
        if (!fits)
            return;
        QCOMPARE(fit.originX, originX);
        QCOMPARE(fit.width, width);
    }

    void overlayFit()
    {
        // A texture 2016 wide needs no doubling; 640 doubles twice.
        QCOMPARE(ThreeDMapTexture::fitOverlay(2016, 100, 4, 1500, 1).k, 0);
        const auto small = ThreeDMapTexture::fitOverlay(640, 320, 1, 1500, 1);
        QCOMPARE(small.k, 2);
        QCOMPARE(small.width, 2560.0);
        QCOMPARE(small.height, 1280.0);
        // An 800 x 600 view on a 96 dpi screen.
        const double span = (800.0 + 600.0) / 96 * 1 * 70;
        QVERIFY(std::fabs(span - 1020.8333333) < 1e-6);
        const auto o = ThreeDMapTexture::fitOverlay(640, 320, 1, span, 1);
        QVERIFY(std::fabs(o.transformScale - 1.595052) < 1e-6);
        QVERIFY(std::fabs(o.paintScale - 2.507755) < 1e-6);
    }

    // A projection without georeferencing empties the overlay painter; the
    // next real one brings the map objects back.
    void overlaysAfterEmptyProjection()
    {
        Dots dots;
        OverlayPainter painter;
        const uint32_t key = dots.dot.GetKey();
        QVERIFY(painter.mappings().count(key));
        const size_t all = painter.mappings().size();
        painter.setProj(CPolynomialProjection());
        QCOMPARE(painter.mappings().size(), size_t(0));
        painter.setProj(linearProjection());
        QCOMPARE(painter.mappings().size(), all);
        QCOMPARE(painter.mappings().at(key).image.size(), size_t(1));
    }

    void tileLevels_data()
    {
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("fov");
        QTest::addColumn<int>("level");
        QTest::newRow("500") << 500.0 << 0.0 << 17;
        QTest::newRow("501") << 501.0 << 0.0 << 16;
        QTest::newRow("8000 at 50") << 8000.0 << 50.0 << 13;
        QTest::newRow("8000 at 80") << 8000.0 << 80.0 << 14;
        QTest::newRow("1026047") << 1026047.0 << 0.0 << 6;
        QTest::newRow("beyond") << 1026048.0 << 0.0 << 5;
    }
    void tileLevels()
    {
        QFETCH(double, span);
        QFETCH(double, fov);
        QFETCH(int, level);
        QCOMPARE(CThreeDMap::levelForSpan(span, fov), level);
    }

    // A new view at a place: the camera 55 degrees above the point, 4000 m
    // away, looking north.
    void cameraPlacement()
    {
        Host host;
        CThreeDMap view;
        view.setSize(QSizeF(500, 500));
        view.setHost(&host);
        view.GotoLocation(50.7, -1.3, 999);
        QCOMPARE(host.state.location.y, 50.7);
        QCOMPARE(host.downloads, 1); // no chart there: the free map is fetched
        const double d = 55 * M_PI / 180;
        QVERIFY(std::fabs(view.cameraPosition().y() - 4000 * std::sin(d)) < 0.5);
        QVERIFY(std::fabs(view.cameraPosition().z() - 4000 * std::cos(d)) < 0.5);
        QVERIFY(std::fabs(view.cameraPosition().x()) < 0.01);
    }
};

QTEST_MAIN(tst_TerrainMesh)
#include "tst_TerrainMesh.moc"
