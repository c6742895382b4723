// Terrain meshes over height tiles written by the test: the strip layout,
// which samples of which source tile each vertex takes (finer levels than
// the tiles, coarse fallbacks, the antimeridian), normals when none are
// made, texture coordinates against a linear chart projection and before
// any chart is aligned, stale jobs
// and results, the texture's fitting of a block to a chart, and the
// self-contained chart view: its zoom for a wanted scale, its saved view and
// its fall-backs when a chart does not open.
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapTexture.h"
#include "threed/TerrainMesh.h"
#include "threed/ChartPainters.h"

#include "catalogue/ChartList.h"
#include "core/DownloadPolicy.h"
#include "input/OverlayGPSPosition.h"
#include "elevation/gridGoogle.h"
#include "elevation/gxelevationdata.h"
#include "MeshFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A height that names its source sample: exact in the tile encoding.
double heightOfPixel(long x, long y) { return double(x % 2000) + 2000.0 * double(y % 7); }

// Writes the height tiles rows r0..r1, columns c0..c1 of `level`.
void writeTiles(const QString &root, int level, int r0, int r1, int c0, int c1)
{
    QVERIFY(ovtest::writePixelTiles(root, level, r0, r1, c0, c1, heightOfPixel));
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

// A 3D view with one mesh layer of three tiles a side, as the page sets one
// up, its host placed at `location` first. The layer belongs to the view.
struct MeshLayerView
{
    Host host;
    CThreeDMap view;
    ThreeDMapGeometry *geometry = nullptr;

    explicit MeshLayerView(DblPoint location = {})
    {
        host.state.location = location;
        view.setHost(&host);
        geometry = new ThreeDMapGeometry;
        geometry->setParent(&view);
        geometry->setNumTiles(3);
        view.init();
    }
};

// A job for the block of three tiles from `row`, `col` at `level`, on a
// grid whose origin lies at 45° N, 10° E.
MeshJob blockJob(int level, int row, int col)
{
    MeshJob job;
    job.level = level;
    job.row = row;
    job.col = col;
    job.numTiles = 3;
    job.grid.SetOrigin(45, 10);
    return job;
}

QString chartFixture(const char *name) { return ovtest::sourceDir() + "/tests/data/charts/" + name; }

// Waits for the chart view to set itself up once more.
bool viewSetUp(MapImagePainter2 &painter, const std::function<void()> &start)
{
    QSignalSpy spy(&painter, &MapImagePainter2::projChanged);
    start();
    return spy.count() > 0 || spy.wait(ovtest::kHangMs);
}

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

        const MeshJob job = blockJob(meshLevel, row, col);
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
        const MeshJob job = blockJob(6, 21, 31);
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
        const MeshJob job = ovtest::texturedMeshJob();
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

    // Before a chart is aligned with the block (the first pass of a new
    // view, a chart still opening, no chart) and after the texture went,
    // records with room for texture coordinates get (0, 0), and nothing
    // else of them is touched: no byte of the buffer is left unwritten. The
    // first pass of a textured layer without a chart shows such a mesh.
    void textureBeforeAlignment()
    {
        MeshJob unaligned = ovtest::texturedMeshJob();
        unaligned.alignment = MeshTextureAlignment();
        MeshJob textureGone = ovtest::texturedMeshJob();
        textureGone.textured = false;
        const int samples = 16, n = 3 * samples;
        for (const MeshJob &job : {unaligned, textureGone}) {
            QByteArray bytes(n * n * job.stride, char(0xA5));
            GeometryWorker::get_texture_uv(job, bytes.data(), samples);
            int written = 0;
            for (int i = 0; i < n * n; ++i) {
                const char *record = bytes.constData() + i * job.stride;
                float uv[2];
                std::memcpy(uv, record + 24, sizeof uv);
                QVERIFY2(uv[0] == 0 && uv[1] == 0, qPrintable(QString::number(i)));
                QVERIFY(std::all_of(record, record + 24, [](char b) { return b == char(0xA5); }));
                ++written;
            }
            QCOMPARE(written, n * n);
        }

        writeTiles(cache(), 6, 20, 24, 30, 34);
        GXElevationData::create(cache().toStdString());
        Host host;
        host.state.location = DblPoint{10.0, 45.0};
        CThreeDMap view;
        view.setHost(&host);
        // The layer as the scene holds it: the mesh inside the model's
        // geometry, the texture beside it in the model.
        auto *model = new QObject(&view);
        auto *shown = new QObject(model);
        auto *geometry = new ThreeDMapGeometry(shown);
        geometry->setNumTiles(3);
        auto *texture = new ThreeDMapTexture;
        texture->setParent(model);
        view.init();
        QCOMPARE(geometry->textureItem.data(), texture);
        view.setTileLevel(6);
        QSignalSpy arrived(geometry, &ThreeDMapGeometry::meshArrived);
        view.updateDataNow(true);
        QVERIFY(geometry->textured);
        QVERIFY(arrived.wait(ovtest::kHangMs));
        QCOMPARE(arrived.last().at(0).toBool(), true);
        const TerrainMeshData mesh = geometry->terrainMesh();
        QVERIFY(mesh.texCoords);
        QCOMPARE(mesh.stride, 32);
        const int vertices = int(mesh.vertices.size() / mesh.stride);
        QCOMPARE(vertices, 768 * 768);
        for (int i = 0; i < vertices; ++i) {
            float uv[2];
            std::memcpy(uv, mesh.vertices.constData() + size_t(i) * 32 + 24, sizeof uv);
            if (uv[0] != 0 || uv[1] != 0)
                QFAIL(qPrintable(QStringLiteral("vertex %1: %2, %3").arg(i).arg(uv[0]).arg(uv[1])));
        }
    }

    // A job that is no longer its geometry's newest is skipped.
    void staleJobSkipped()
    {
        writeTiles(cache(), 6, 20, 24, 30, 34);
        GXElevationData::create(cache().toStdString());
        GeometryWorker worker;
        worker.newest = std::make_shared<std::atomic<uint32_t>>(2);
        QSignalSpy results(&worker, &GeometryWorker::vertexDataReady);
        MeshJob job = blockJob(6, 21, 31);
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
        MeshLayerView layer(DblPoint{10.0, 45.0});
        CThreeDMap &view = layer.view;
        ThreeDMapGeometry *geometry = layer.geometry;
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
        QVERIFY(arrived.wait(ovtest::kHangMs));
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
        painter.setProj(ovtest::linearChartProjection());
        QCOMPARE(painter.mappings().size(), all);
        QCOMPARE(painter.mappings().at(key).image.size(), size_t(1));
    }

    // Which block a layer of three tiles takes as the position moves: a new
    // one once the position is a quarter tile (64 world pixels) out of the
    // tiles that chose the present one, either way; a new one at another
    // level even where row and column read the same; always when forced.
    void blockChoice_data()
    {
        QTest::addColumn<int>("level0");
        QTest::addColumn<QPointF>("from"); // world pixels at level0
        QTest::addColumn<int>("level1");
        QTest::addColumn<QPointF>("to"); // world pixels at level1
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        const double edge = 253 * 256; // between columns 252 and 253
        const double y = 171 * 256 + 128.5;
        QTest::newRow("over the edge, within a quarter") << 9 << QPointF(edge - 6.5, y) << 9 << QPointF(edge + 60.5, y)
                                                        << false << false << 170 << 251;
        QTest::newRow("beyond a quarter") << 9 << QPointF(edge - 6.5, y) << 9 << QPointF(edge + 70.5, y) << false
                                          << true << 170 << 252;
        QTest::newRow("back over the edge, within a quarter")
            << 9 << QPointF(edge + 70.5, y) << 9 << QPointF(edge - 60.5, y) << false << false << 170 << 252;
        QTest::newRow("back beyond a quarter") << 9 << QPointF(edge + 70.5, y) << 9 << QPointF(edge - 70.5, y)
                                               << false << true << 170 << 251;
        QTest::newRow("down over a row edge, within") << 9 << QPointF(edge - 128.5, 172 * 256 - 6.5) << 9
                                                       << QPointF(edge - 128.5, 172 * 256 + 40.5) << false << false
                                                       << 170 << 251;
        QTest::newRow("same tile, forced") << 9 << QPointF(edge - 100.5, y) << 9 << QPointF(edge - 90.5, y) << true
                                           << true << 170 << 251;
        QTest::newRow("same tile") << 9 << QPointF(edge - 100.5, y) << 9 << QPointF(edge - 90.5, y) << false
                                   << false << 170 << 251;
        // Near the north-west corner both levels start their block at row
        // and column 0: the finer level still builds its own mesh.
        QTest::newRow("next level, same row and column") << 2 << QPointF(200.5, 200.5) << 3 << QPointF(401, 401)
                                                          << false << true << 0 << 0;
    }
    void blockChoice()
    {
        QFETCH(int, level0);
        QFETCH(QPointF, from);
        QFETCH(int, level1);
        QFETCH(QPointF, to);
        QFETCH(bool, force);
        QFETCH(bool, dirty);
        QFETCH(int, row);
        QFETCH(int, col);
        MeshLayerView layer;
        auto &[host, view, geometry] = layer;
        const auto placeAt = [&](int level, QPointF p) {
            double lat, lon;
            QVERIFY(Google_Grid(level).PixelXYToLatLong(p.x(), p.y(), lat, lon));
            host.state.location = DblPoint{lon, lat};
            view.setTileLevel(level);
        };
        placeAt(level0, from);
        geometry->updateTile(false);
        QVERIFY(geometry->dirty);
        geometry->dirty = false;
        placeAt(level1, to);
        geometry->updateTile(force);
        QCOMPARE(geometry->dirty, dirty);
        QCOMPARE(geometry->meshLevel(), level1);
        QCOMPARE(geometry->tileRow(), row);
        QCOMPARE(geometry->tileColumn(), col);
    }

    // A layer cleared because the view's level fell to its own builds its
    // block again when the level comes back, though the block is the same.
    void blockAfterClear()
    {
        MeshLayerView layer;
        auto &[host, view, geometry] = layer;
        host.state.location = DblPoint{-1.3, 50.7};
        view.setTileLevel(9);
        geometry->updateTile(false);
        QVERIFY(geometry->dirty);
        geometry->dirty = false;
        view.setTileLevel(0);
        geometry->updateTile(false);
        QVERIFY(!geometry->dirty);
        view.setTileLevel(9);
        geometry->updateTile(false);
        QVERIFY(geometry->dirty);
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

    // The chart view opened at a place outside the chart shows the chart's
    // middle zoomed out twice; at a place on it, that place sits at the
    // top-left corner and the zoom is the least one whose pixels are at
    // least 3/4 of the wanted scale.
    void chartViewZoom_data()
    {
        QTest::addColumn<double>("wantedOverChart"); // 0: no wanted scale
        QTest::addColumn<int>("level");
        QTest::newRow("chart's own") << 0.0 << 0;
        QTest::newRow("same") << 1.0 << 0;
        QTest::newRow("one and a half") << 1.5 << 1;
        QTest::newRow("four times") << 4.0 << 2;
        QTest::newRow("ten times") << 10.0 << 3;
    }
    void chartViewZoom()
    {
        QFETCH(double, wantedOverChart);
        QFETCH(int, level);
        MapImagePainter2 painter;
        painter.fileName = chartFixture("solent_harbour.ztl").toStdString();
        painter.latitude = 10;
        painter.longitude = 10;
        QVERIFY(viewSetUp(painter, [&] { painter.SetCurrentMapView(); }));
        const CPolynomialProjection &proj = painter.projection();
        QVERIFY(proj.isValid());
        QCOMPARE(painter.zoomLevel, 2);
        QCOMPARE(painter.zoomFactor, 4.0);
        QCOMPARE(painter.originX, double(proj.width() / 2));
        QCOMPARE(painter.originY, double(proj.height() / 2));

        const double px = proj.width() / 3 + 0.25, py = proj.height() / 4 + 0.25;
        proj.xy_to_latlong(px, py, painter.latitude, painter.longitude);
        painter.scale = wantedOverChart * proj.get_scale(px, py);
        QVERIFY(viewSetUp(painter, [&] { painter.SetCurrentMapView(); }));
        QCOMPARE(painter.zoomLevel, level);
        QCOMPARE(painter.zoomFactor, double(1 << level));
        QVERIFY(std::fabs(painter.originX - px) <= 1 && std::fabs(painter.originY - py) <= 1);

        // Zooming keeps the chart pixel under the pointer, within 0..3.
        const QPointF at(40, 30);
        for (int i = 0; i < 4; ++i) {
            const QPointF before = painter.toImageCoords(at);
            painter.increaseZoomLevel(at);
            QVERIFY(painter.zoomLevel <= MapImagePainter2::kMaxZoomLevel);
            QCOMPARE(painter.toImageCoords(at), before);
        }
        QCOMPARE(painter.zoomLevel, 3);
        for (int i = 0; i < 4; ++i)
            painter.decreaseZoomLevel(at);
        QCOMPARE(painter.zoomLevel, 0);
        QCOMPARE(painter.fromImageCoords(painter.toImageCoords(at)), at);
    }

    // The saved view names its chart relative to the saved file's folder,
    // so that the file read elsewhere names the chart beside it there; the
    // view is the top-left pixel's place and scale. A wrong magic fails the
    // read and damaged numbers read as no place and the chart's own scale.
    void chartViewSaved()
    {
        QTemporaryDir a, b;
        for (QTemporaryDir *d : {&a, &b}) {
            QVERIFY(QDir().mkpath(d->path() + "/sub"));
            QVERIFY(QFile::copy(chartFixture("solent_harbour.ztl"), d->path() + "/sub/h.ztl"));
        }
        MapImagePainter2 painter;
        painter.fileName = (a.path() + "/sub/h.ztl").toStdString();
        painter.latitude = 10;
        QVERIFY(viewSetUp(painter, [&] { painter.SetCurrentMapView(); }));
        painter.increaseZoomLevel(QPointF(0, 0)); // level 3
        const std::string saved = (a.path() + "/view.bin").toStdString();
        QVERIFY(painter.WriteFile(saved));
        double lat, lon;
        painter.projection().xy_to_latlong(painter.originX, painter.originY, lat, lon);
        QCOMPARE(painter.latitude, lat);
        QCOMPARE(painter.longitude, lon);
        QCOMPARE(painter.scale, painter.projection().get_scale(painter.originX, painter.originY) * 8);

        QFile f(QString::fromStdString(saved));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const QByteArray magic("\xCB\x72\x57\x7E", 4);
        const int at = bytes.indexOf(magic);
        QVERIFY(at > 5);
        QCOMPARE(quint8(bytes[at - 5]), quint8(0xBE));
        QCOMPARE(bytes.mid(at + 4, 4 + 9), QByteArray("\x09\0\0\0sub/h.ztl", 13));
        QCOMPARE(bytes.size(), at + 4 + 13 + 24);

        const QString elsewhere = b.path() + "/view.bin";
        QVERIFY(QFile::copy(QString::fromStdString(saved), elsewhere));
        MapImagePainter2 reader;
        QVERIFY(viewSetUp(reader, [&] { QVERIFY(reader.ReadFile(elsewhere.toStdString())); }));
        QCOMPARE(reader.fileName, (b.path() + "/sub/h.ztl").toStdString());
        QCOMPARE(reader.latitude, lat);
        QCOMPARE(reader.longitude, lon);
        QCOMPARE(reader.zoomLevel, 3);

        // Damaged numbers; then a wrong magic.
        const double nan = std::nan("");
        bytes.replace(at + 17, 8, QByteArray(reinterpret_cast<const char *>(&nan), 8));
        bytes.replace(at + 33, 8, QByteArray(reinterpret_cast<const char *>(&nan), 8));
        const QString damaged = b.path() + "/damaged.bin";
        {
            QFile out(damaged);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        MapImagePainter2 third;
        QVERIFY(third.ReadFile(damaged.toStdString()));
        QCOMPARE(third.latitude, 999.0);
        QCOMPARE(third.scale, 0.0);
        bytes[at] = char(0xCC);
        {
            QFile out(damaged);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        MapImagePainter2 fourth;
        QVERIFY(!fourth.ReadFile(damaged.toStdString()));
        QVERIFY(fourth.fileName.empty());
    }

    // Without a place and without an own-ship fix the view does nothing;
    // a chart that does not open gives way to the best installed chart
    // there.
    void chartViewFallBack()
    {
        MapImagePainter2 idle;
        QCOMPARE(COverlayGPSPosition::theLatestPosition.latitude > 90, true);
        QSignalSpy idleSpy(&idle, &MapImagePainter2::projChanged);
        idle.SetCurrentMapView();
        QVERIFY(idle.fileName.empty() && idleSpy.isEmpty());

        CChartList list;
        list.add_to_folders((ovtest::sourceDir() + "/tests/data/charts").toStdString(), 0);
        list.Refresh();
        const CChartOutline *best = list.FindBestChart(50.80, -1.10, 0, false);
        QVERIFY(best);
        p_chart_list = &list;
        MapImagePainter2 painter;
        painter.fileName = (m_cache->path() + "/missing.ztl").toStdString();
        painter.latitude = 50.80;
        painter.longitude = -1.10;
        const bool shown = viewSetUp(painter, [&] { painter.SetCurrentMapView(); });
        p_chart_list = nullptr;
        QVERIFY(shown);
        QCOMPARE(painter.fileName, best->path);
        QVERIFY(painter.renderer()->chart());
    }
};

QTEST_MAIN(tst_TerrainMesh)
#include "tst_TerrainMesh.moc"
