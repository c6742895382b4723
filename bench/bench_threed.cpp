// The 3D map: frames of a scripted orbit at 1280 x 720 in the program's main
// window, turn by turn alternately with a bare Qt Quick 3D scene of three
// View3D layers holding meshes of the same vertex and index counts under
// textures of the same sizes, with the CPU per frame of the GUI, render and
// rasteriser threads; resident memory per vertex of the finest mesh at
// N = 96 ... 768 vertices a side beside the same bare scene's; and the build
// of a textured 768 x 768 mesh beside a memcpy of its bytes, with its
// adoption on the GUI thread.
//
// Quick 3D draws only with OpenGL: run on an X server with Mesa
// (QT_QPA_PLATFORM=xcb, e.g. under xvfb-run); the software scene graph
// cannot draw it, and the frame benchmarks say so and stop.
#include "app/OrvaneAppModel.h"
#include "core/SimpleGrid.h"
#include "core/platform_utils.h"
#include "elevation/gxelevationdata.h"
#include "threed/TerrainMesh.h"
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapItem.h"
#include "threed/ThreeDMapTexture.h"

#include "threed/MeshFixture.h"

#include "MainWindowBench.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQmlEngine>
#include <QTest>
#include <QtQuick3D/QQuick3DGeometry>
#include <QtQuick3D/QQuick3DTextureData>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>

namespace {

// ---- Terrain for the mesh builds ----------------------------------------------------------------

// Rolling hills in metres at a pixel of the level-10 world image.
double hills(long x, long y) { return 200 + 150 * std::sin(x * 0.013) * std::cos(y * 0.011) + (x * 7 + y * 3) % 5; }

QString tileRoot()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Level-10 tiles round the 3 x 3 block at row 342, column 507 (the Solent).
void writeTiles()
{
    static const bool written = ovtest::writeBlockTiles(tileRoot(), hills);
    (void)written;
}

// ---- Resident memory ----------------------------------------------------------------------------

double residentBytes()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE));
}

// Frees what the allocator holds back, so that the resident size follows
// what is in use.
double settledResident()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    malloc_trim(0);
    return residentBytes();
}

// ---- The bare scene -----------------------------------------------------------------------------

// A flat textured grid of n x n vertices of 32 bytes (position, normal,
// texture coordinates) with the terrain meshes' strip of indices.
class BareGrid : public QQuick3DGeometry
{
public:
    explicit BareGrid(int n, float spacing)
    {
        QByteArray vertices(qsizetype(n) * n * 32, Qt::Uninitialized);
        auto *v = reinterpret_cast<float *>(vertices.data());
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                *v++ = (c - n / 2) * spacing;
                *v++ = (n / 2 - r) * spacing;
                *v++ = float(20 * std::sin(c * 0.1) * std::cos(r * 0.1));
                *v++ = 0;
                *v++ = 0;
                *v++ = 1;
                *v++ = float(c) / float(n - 1);
                *v++ = float(r) / float(n - 1);
            }
        setVertexData(vertices);
        setIndexData(get_triangle_strip_indexes(3, n / 3));
        setStride(32);
        setPrimitiveType(QQuick3DGeometry::PrimitiveType::TriangleStrip);
        addAttribute(QQuick3DGeometry::Attribute::PositionSemantic, 0, QQuick3DGeometry::Attribute::F32Type);
        addAttribute(QQuick3DGeometry::Attribute::NormalSemantic, 12, QQuick3DGeometry::Attribute::F32Type);
        addAttribute(QQuick3DGeometry::Attribute::TexCoord0Semantic, 24, QQuick3DGeometry::Attribute::F32Type);
        addAttribute(QQuick3DGeometry::Attribute::IndexSemantic, 0, QQuick3DGeometry::Attribute::U32Type);
        setBounds(QVector3D(-n * spacing, -n * spacing, -100), QVector3D(n * spacing, n * spacing, 100));
    }
};

// An RGBA texture of a size, in a pattern.
class BareTexture : public QQuick3DTextureData
{
public:
    BareTexture(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGBA8888);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
        setSize(QSize(width, height));
        setFormat(QQuick3DTextureData::RGBA8);
        setTextureData(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    }
};

// What the bare scene copies from the 3D map: per layer the mesh's vertices
// a side and its texture's size (none for the coarse layer).
struct SceneSizes
{
    int n[3] = {0, 0, 0};
    QSize texture[3];
};

const char *const kBareScene = R"(
import QtQuick
import QtQuick3D as Q3D
Item {
    id: root
    width: 1280; height: 720
    property real yaw: 0
    property var geometries: []
    property var textures: []
    Repeater {
        model: 3
        Q3D.View3D {
            anchors.fill: parent
            camera: cam
            environment: Q3D.SceneEnvironment {
                backgroundMode: index === 0 ? Q3D.SceneEnvironment.Color : Q3D.SceneEnvironment.Transparent
                clearColor: "#a0c0e0"
            }
            Q3D.PerspectiveCamera {
                id: cam
                fieldOfView: 50
                fieldOfViewOrientation: Q3D.PerspectiveCamera.Horizontal
                eulerRotation: Qt.vector3d(-45, root.yaw, 0)
                position: Qt.vector3d(3000 * Math.sin(root.yaw * Math.PI / 180), 3000,
                                      3000 * Math.cos(root.yaw * Math.PI / 180))
                clipFar: 6000000.0
            }
            Q3D.DirectionalLight { eulerRotation.x: -40 }
            Q3D.DirectionalLight { eulerRotation.x: -90; brightness: 0.1 }
            Q3D.Node {
                eulerRotation.x: -90
                scale: Qt.vector3d(1, 1, 2)
                Q3D.Model {
                    castsReflections: false
                    geometry: root.geometries[index]
                    materials: Q3D.PrincipledMaterial {
                        alphaMode: Q3D.PrincipledMaterial.Opaque
                        roughness: 0.6
                        baseColor: index === 0 ? "#D0E0D0" : "white"
                        baseColorMap: index === 0 ? null : tex
                    }
                    Q3D.Texture { id: tex; flipV: true; textureData: root.textures[index] || null }
                }
            }
        }
    }
}
)";

// The bare scene in a window of its own at 1280 x 720.
class BareScene
{
public:
    bool open(const SceneSizes &sizes)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1280, 720);
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData(kBareScene, QUrl("bare_scene.qml"));
        // The meshes and textures belong to the engine until the scene takes
        // them as its children; given as initial properties, so that no
        // binding sees the scene without them.
        QVariantList geometries, textures;
        std::vector<QObject *> made;
        const float spacing[3] = {150, 40, 10};
        for (int i = 0; i < 3; ++i) {
            auto *g = new BareGrid(sizes.n[i], spacing[i]);
            made.push_back(g);
            geometries << QVariant::fromValue(static_cast<QObject *>(g));
            QObject *t = nullptr;
            if (sizes.texture[i].isValid()) {
                t = new BareTexture(sizes.texture[i].width(), sizes.texture[i].height());
                made.push_back(t);
            }
            textures << QVariant::fromValue(t);
        }
        m_root = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"geometries", geometries}, {"textures", textures}}));
        if (!m_root) {
            qWarning() << component.errors();
            qDeleteAll(made);
            return false;
        }
        for (QObject *o : made)
            o->setParent(m_root);
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    QQuickWindow *window() const { return m_window.get(); }
    void setYaw(double yaw) { m_root->setProperty("yaw", yaw); }
    void close()
    {
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
    }
    ~BareScene() { close(); }

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
};

// ---- The 3D map in the main window --------------------------------------------------------------

CThreeDMapItem *g_item = nullptr;
CDisplayView *g_threeDPage = nullptr;

bool openThreeDPage()
{
    if (g_item)
        return true;
    if (!g_window && (!load_app_data() || !openMainWindow()))
        return false;
    if (!GXElevationData::g_elevation)
        GXElevationData::create(getAppDirectory("elev"));
    g_window->resize(1280, 720);
    g_window->show();
    if (!QTest::qWaitForWindowExposed(g_window))
        return false;
    CDisplayViewPageSet *pages = theApp->arrangementSet().getPageSet();
    if (!pages->AddNewPage())
        return false;
    g_threeDPage = pages->getCurrentPage();
    theApp->onChangedCurrentPage();
    g_item = dynamic_cast<CThreeDMapItem *>(
        g_threeDPage->AddFullPageItem(CDisplayView::CItemSettingsType::findType(CThreeDMapItem::kTypeId)));
    return g_item && g_item->view();
}

// The shipped terrain round the Solent goes down to level 9. From this far
// the view's tile level is 9, so each layer's block is 3 x 3 tiles read at
// their full 256 samples a side: the finest meshes the program builds there,
// N = 768 (nearer, the fine layer reads level-9 tiles a quarter or less of
// a tile at a time and its mesh shrinks to N = 192, 96, 48).
constexpr double kFullMeshDistance = 100000;
constexpr int kFullMeshN = 768;

// Over the Isle of Wight, looking 45 degrees down from kFullMeshDistance;
// true once every layer has adopted its full mesh for the view's tile level
// and both chart textures are drawn.
bool settleOverTheIsland(double yaw)
{
    CThreeDMap *view = g_item->view();
    view->setInteractive(true);
    view->lockDistance = kFullMeshDistance;
    g_item->viewState().cameraPitch = -45;
    g_item->viewState().cameraYaw = float(yaw);
    view->GotoLocation(50.70, -1.30, 999);
    return waitFor(
        [view] {
            for (const auto &g : view->geometries())
                if (!g || g->resultsAccepted() == 0 || g->vertexBytes().isEmpty() ||
                    g->meshLevel() != view->tileLevel() - g->level() ||
                    g->numTiles() * g->samplesPerTile() != kFullMeshN)
                    return false;
            for (int i = 1; i < 3; ++i)
                if (view->geometries()[i]->textureItem->textureWidth <= 0)
                    return false;
            return true;
        },
        120000);
}

SceneSizes sizesOfTheMap()
{
    SceneSizes s;
    CThreeDMap *view = g_item->view();
    for (int i = 0; i < 3; ++i) {
        ThreeDMapGeometry *g = view->geometries()[i];
        s.n[i] = g->numTiles() * g->samplesPerTile();
        if (g->textureItem)
            s.texture[i] = QSize(g->textureItem->textureWidth, g->textureItem->textureHeight);
    }
    return s;
}

// Each layer's vertices a side and its texture's size, as counters.
void reportSizes(benchmark::State &state, const SceneSizes &s)
{
    static const char *const names[3] = {"coarse", "middle", "fine"};
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + "_n"] = s.n[i];
        if (s.texture[i].isValid()) {
            state.counters[std::string(names[i]) + "_tex_w"] = s.texture[i].width();
            state.counters[std::string(names[i]) + "_tex_h"] = s.texture[i].height();
        }
    }
}

bool openGlAvailable(benchmark::State &state)
{
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software ||
        qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen") {
        state.SkipWithError("Quick 3D needs OpenGL: the software scene graph and the offscreen platform cannot "
                            "draw it (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        return false;
    }
    return true;
}

// ---- Frames of the orbit ------------------------------------------------------------------------

constexpr int kOrbitSteps = 120; // 3 degrees a frame, once round

// CPU seconds (user and system) this process's threads have taken so far,
// by the part of a frame they do: the GUI thread, Qt Quick's render threads
// (one per window) and Mesa's rasteriser threads.
struct ThreadCpu
{
    double gui = 0, render = 0, raster = 0;

    static ThreadCpu now()
    {
        ThreadCpu t;
        const QString self = QString::number(getpid());
        for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm("/proc/self/task/" + task + "/comm");
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray name = comm.readAll().trimmed();
            double *into = task == self                        ? &t.gui
                           : name.startsWith("QSGRenderThread") ? &t.render
                           : name.startsWith("llvmpipe")        ? &t.raster
                                                                : nullptr;
            if (!into)
                continue;
            QFile stat("/proc/self/task/" + task + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
            *into += (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
        }
        return t;
    }
};

// One turn round the island: each step's frame time (ms) and the CPU per
// frame (ms) of the GUI thread, the render thread and the rasteriser.
struct OrbitRound
{
    std::vector<double> frames;
    ThreadCpu perFrame;
};

OrbitRound orbit(QQuickWindow *window, const std::function<void(int)> &step)
{
    OrbitRound round;
    const ThreadCpu before = ThreadCpu::now();
    for (int i = 0; i < kOrbitSteps; ++i)
        round.frames.push_back(timedFrame(window, [&] { step(i); }));
    const ThreadCpu after = ThreadCpu::now();
    round.perFrame.gui = 1000 * (after.gui - before.gui) / kOrbitSteps;
    round.perFrame.render = 1000 * (after.render - before.render) / kOrbitSteps;
    round.perFrame.raster = 1000 * (after.raster - before.raster) / kOrbitSteps;
    return round;
}

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * v.size()))];
}

// A step of the orbit, turned by the user's hand: it shows at once, with no
// glide still drawing frames when the next step comes (as in the bare
// scene, which has none).
void orbitStep(int i)
{
    g_item->view()->setInteractive(true);
    g_item->viewState().cameraYaw = float(3 * i);
    g_item->view()->GotoLocation(50.70, -1.30, 999);
}

// Each repetition turns the 3D map once round the island and then the bare
// scene once round, so that the load of a busy machine falls on both alike;
// the counters give both, their ratio and the CPU per frame of each.
void BM_OrbitFrames(benchmark::State &state)
{
    if (!openGlAvailable(state))
        return;
    if (!openThreeDPage() || !settleOverTheIsland(0)) {
        state.SkipWithError("the 3D page did not build its full meshes");
        return;
    }
    BareScene bare;
    if (!bare.open(sizesOfTheMap())) {
        state.SkipWithError("the bare scene did not load");
        return;
    }
    waitNextFrame(bare.window());
    CThreeDMap *view = g_item->view();
    const auto adopted = [view] {
        double n = 0;
        for (const auto &g : view->geometries())
            n += g->resultsAccepted();
        return n;
    };
    const double adoptedBefore = adopted();
    OrbitRound map, reference;
    for (auto _ : state) {
        map = orbit(g_window, orbitStep);
        reference = orbit(bare.window(), [&bare](int i) { bare.setYaw(3 * i); });
    }
    const auto report = [&state](const char *name, const OrbitRound &r) {
        const std::string n(name);
        state.counters[n + "_p50_ms"] = percentile(r.frames, 0.50);
        state.counters[n + "_p95_ms"] = percentile(r.frames, 0.95);
        state.counters[n + "_gui_cpu_ms"] = r.perFrame.gui;
        state.counters[n + "_render_cpu_ms"] = r.perFrame.render;
        state.counters[n + "_raster_cpu_ms"] = r.perFrame.raster;
    };
    report("map", map);
    report("bare", reference);
    state.counters["ratio_p50"] = percentile(map.frames, 0.50) / percentile(reference.frames, 0.50);
    state.counters["ratio_p95"] = percentile(map.frames, 0.95) / percentile(reference.frames, 0.95);
    // Meshes adopted while turning: a layer's block moves only once the
    // view's middle strays a quarter tile out of the tiles that chose it,
    // so at most the first turn adopts one.
    state.counters["meshes_adopted"] = adopted() - adoptedBefore;
    reportSizes(state, sizesOfTheMap());
    state.counters["tile_level"] = view->tileLevel();
    bare.close();
    if (sizesOfTheMap().n[2] != kFullMeshN)
        state.SkipWithError("the orbit left the full meshes");
}

// ---- Resident memory per vertex of the finest mesh ----------------------------------------------

// Bytes per vertex of an N x N mesh beside the raw 32 plus its strip's
// indices, and how far the resident size ended from where it began.
void reportPerVertex(benchmark::State &state, int n, double perVertex, double baselineDrift)
{
    state.counters["bytes_per_vertex"] = perVertex;
    state.counters["raw_bytes_per_vertex"] = 32 + 4.0 * double(triangle_strip_size(n, n) + 1) / (double(n) * n);
    state.counters["baseline_drift_pct"] = 100 * baselineDrift;
}

// The finest layer's resident cost: the process's resident size with the
// layer's mesh adopted less the size with it cleared, per vertex, at N
// vertices a side (samples per tile N / 3, built from level-10 tiles read
// k levels coarser). Bytes per vertex beside the raw 32 plus the indices'.
void BM_ResidentPerVertex_ThreeDMap(benchmark::State &state)
{
    const int n = int(state.range(0));
    writeTiles();
    GXElevationData service(tileRoot().toStdString());
    MeshJob job = ovtest::texturedMeshJob();
    // Tiles of level 10 under a mesh level 10 + k give 256 / 2^k samples.
    const int k = n == 768 ? 0 : n == 384 ? 1 : n == 192 ? 2 : 3;
    job.level = 10 + k;
    job.row = 342 << k;
    job.col = 507 << k;
    std::shared_ptr<MeshResult> result = GeometryWorker::build(job, service);
    if (!result || result->samples * 3 != n) {
        state.SkipWithError("the mesh did not build at that size");
        return;
    }
    double perVertex = 0, baselineDrift = 0;
    for (auto _ : state) {
        const double before = settledResident();
        {
            auto geometry = std::make_unique<ThreeDMapGeometry>();
            geometry->setNumTiles(3);
            result->key = GeometryWorker::jobKey(geometry->meshLevel(), geometry->tileRow(), geometry->tileColumn());
            result->originLat = CSimpleGrid().origin_lat;
            result->originLon = CSimpleGrid().origin_lon;
            // Held by the geometry alone, as after the worker lets go.
            auto owned = std::make_shared<MeshResult>(*result);
            owned->vertices = QByteArray(result->vertices.constData(), result->vertices.size());
            geometry->vertexDataReady(std::move(owned));
            const double with = settledResident();
            perVertex = (with - before) / (double(n) * n);
        }
        baselineDrift = settledResident() / before - 1;
    }
    reportPerVertex(state, n, perVertex, baselineDrift);
}

// The same mesh in a bare QQuick3DGeometry: vertex and index bytes set.
void BM_ResidentPerVertex_Bare(benchmark::State &state)
{
    const int n = int(state.range(0));
    double perVertex = 0, baselineDrift = 0;
    for (auto _ : state) {
        const double before = settledResident();
        {
            BareGrid grid(n, 10);
            const double with = settledResident();
            perVertex = (with - before) / (double(n) * n);
        }
        baselineDrift = settledResident() / before - 1;
    }
    reportPerVertex(state, n, perVertex, baselineDrift);
}

// ---- Building and adopting a 768 x 768 textured mesh --------------------------------------------

void BM_BuildTexturedMesh768(benchmark::State &state)
{
    writeTiles();
    GXElevationData service(tileRoot().toStdString());
    const MeshJob job = ovtest::texturedMeshJob();
    std::shared_ptr<MeshResult> warm = GeometryWorker::build(job, service); // tiles decoded once
    if (!warm || warm->samples != 256) {
        state.SkipWithError("no mesh");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<MeshResult> result = GeometryWorker::build(job, service);
        benchmark::DoNotOptimize(result->vertices.constData());
    }
    state.counters["MB"] = double(warm->vertices.size()) / 1e6;
}

// The reference: the same number of bytes copied into a new buffer.
void BM_Memcpy18_9MB(benchmark::State &state)
{
    const qsizetype size = qsizetype(768) * 768 * 32;
    const QByteArray source(size, 'x');
    for (auto _ : state) {
        QByteArray copy(size, Qt::Uninitialized);
        std::memcpy(copy.data(), source.constData(), size_t(size));
        benchmark::DoNotOptimize(copy.constData());
    }
    state.counters["MB"] = double(size) / 1e6;
}

// What the GUI thread does with a finished mesh: the geometry takes the
// vertex bytes without copying them and sets its index strip.
void BM_AdoptTexturedMesh768(benchmark::State &state)
{
    writeTiles();
    GXElevationData service(tileRoot().toStdString());
    std::shared_ptr<MeshResult> result = GeometryWorker::build(ovtest::texturedMeshJob(), service);
    if (!result) {
        state.SkipWithError("no mesh");
        return;
    }
    ThreeDMapGeometry geometry;
    geometry.setNumTiles(3);
    result->key = GeometryWorker::jobKey(geometry.meshLevel(), geometry.tileRow(), geometry.tileColumn());
    result->originLat = CSimpleGrid().origin_lat;
    result->originLon = CSimpleGrid().origin_lon;
    bool shared = true;
    for (auto _ : state) {
        geometry.vertexDataReady(result);
        shared = shared && geometry.vertexBytes().constData() == result->vertices.constData();
    }
    if (!shared)
        state.SkipWithError("the vertex bytes were copied");
}

} // namespace

BENCHMARK(BM_OrbitFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_ResidentPerVertex_ThreeDMap)->Arg(96)->Arg(192)->Arg(384)->Arg(768)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ResidentPerVertex_Bare)->Arg(96)->Arg(192)->Arg(384)->Arg(768)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BuildTexturedMesh768)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Memcpy18_9MB)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_AdoptTexturedMesh768)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char **argv)
{
    return runMainWindowBenchmarks(argc, argv);
}
