/*
 * Builds terrain meshes for the 3D map from elevation height and normal tiles on a worker thread.
 * updateTile picks the tile block around the view's position and marks it dirty. updateData then
 * copies what a build needs into a MeshJob and queues it to the GeometryWorker, which is created
 * with its thread on first use. The worker skips jobs whose serial is no longer the newest in the
 * shared atomic, falls back to coarser elevation levels, and sends a MeshResult back.
 * vertexDataReady adopts that result only while its key and grid origin match the present block.
 */
#include "threed/TerrainMesh.h"

#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapTexture.h"
#include "elevation/gridGoogle.h"
#include "elevation/gxelevationdata.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kTileSide = 256;
constexpr int kTileSamples = kTileSide * kTileSide;
// Deepest elevation level; mesh levels below it cut each level-13 tile into smaller squares of its
// samples.
constexpr int kMaxHeightLevel = 13;
// How far (world pixels) the position may stray out of the tiles that chose
// the present block before another block is chosen.
constexpr double kBlockHysteresis = kTileSide / 4.0;

// A column of a level's tile grid, wrapped round the antimeridian.
int wrapColumn(int column, int level)
{
    // Example at level 2 (n = 4): column -1 gives -1 % 4 = -1, then 3; column 5 gives 1.
    const int n = 1 << level;
    column %= n;
    return column < 0 ? column + n : column;
}

// Registering the shared_ptr type lets vertexDataReady carry results through the queued
// cross-thread connection.
struct MeshMetaTypes
{
    MeshMetaTypes() { qRegisterMetaType<std::shared_ptr<MeshResult>>(); }
};

} // namespace

int triangle_strip_size(int width, int height)
{
    if (width < 2 || height < 2)
        return 0;
    // Each of the height - 1 rows takes width pairs plus its two joining indices, 2 * (width + 1);
    // a 3 x 3 grid gives 4 * 2 * 2 = 16.
    return (width + 1) * (height - 1) * 2;
}

void get_triangle_strip_indexes(int width, int height, int first, int rowStride, int *out)
{
    if (width < 2 || height < 2)
        return;
    for (int r = 0; r + 1 < height; ++r) {
        const int b = first + r * rowStride;
        *out++ = b;
        for (int i = 0; i < width; ++i) {
            *out++ = b + i;
            *out++ = b + i + rowStride;
        }
        *out++ = b + rowStride + width - 1;
    }
}

QByteArray get_triangle_strip_indexes(int numTiles, int samples)
{
    const int n = numTiles * samples;
    // One extra int for the leading 0; numTiles 1 and samples 256 give n = 256 and 257 * 255 * 2 +
    // 1 = 131071 indices.
    QByteArray bytes((triangle_strip_size(n, n) + 1) * int(sizeof(int)), Qt::Uninitialized);
    int *out = reinterpret_cast<int *>(bytes.data());
    out[0] = 0;
    get_triangle_strip_indexes(n, n, 0, n, out + 1);
    return bytes;
}

void get_vertext_normals(const float *normals, char *vertices, int stride, int numTiles, int samples)
{
    const size_t n = size_t(numTiles) * size_t(samples);
    for (size_t i = 0; i < n * n; ++i)
        std::memcpy(vertices + i * size_t(stride), normals + 3 * i, 3 * sizeof(float));
}

uint32_t GeometryWorker::jobKey(int level, int row, int col)
{
    // Example level 3, row 2, column 5: 0x30000000 | 0x8000 | 5 = 0x30008005; vertexDataReady
    // compares this with the present block's key.
    return (uint32_t(level) << 28) | (uint32_t(row) << 14) | uint32_t(col);
}

void GeometryWorker::get_vertext_positions(const MeshJob &job, const float *heights, char *vertices, int samples)
{
    const Google_Grid grid(job.level);
    const int n = job.numTiles * samples;
    // World pixels between neighbouring samples: 1 with 256 samples per tile, 2 with 128.
    const double step = double(kTileSide) / samples;
    // Degrees of longitude per world pixel at this level, turned into metres and scaled to one
    // sample step: the east spacing of vertices within a row.
    const double dx = 360.0 / (256.0 * double(1u << unsigned(job.level))) * job.grid.metres_per_deg_lon * step;
    for (int v = 0; v < n; ++v) {
        double lat, lon, x, y;
        // Only each row's left end is projected; the rest of the row steps east by dx at the same
        // y.
        grid.PixelXYToLatLong(double(job.col) * kTileSide, double(job.row) * kTileSide + v * step, lat, lon);
        job.grid.latlon_to_xy(lat, lon, x, y);
        char *p = vertices + size_t(v) * size_t(n) * size_t(job.stride);
        const float *h = heights + size_t(v) * size_t(n);
        for (int c = 0; c < n; ++c, p += job.stride) {
            const float pos[3] = {float(x + c * dx), float(y), h[c]};
            std::memcpy(p, pos, sizeof pos);
        }
    }
}

void GeometryWorker::get_texture_uv(const MeshJob &job, char *vertices, int samples)
{
    const MeshTextureAlignment &a = job.alignment;
    const int n = job.numTiles * samples;
    if (!job.textured || !(a.extentX > 0) || !(a.extentY > 0)) {
        // No chart aligned with the block yet (the first pass of a new view,
        // a chart still opening, or none): every vertex takes the texture's
        // corner until an aligned mesh follows.
        const float corner[2] = {0.0f, 0.0f};
        for (size_t i = 0; i < size_t(n) * size_t(n); ++i)
            std::memcpy(vertices + i * size_t(job.stride) + 24, corner, sizeof corner);
        return;
    }
    const Google_Grid grid(job.level);
    const double step = double(kTileSide) / samples;
    // The row's ends are its first and last vertex, so that the texture
    // lies on the vertices where the chart shows those places.
    const double left = double(job.col) * kTileSide;
    const double right = left + (n - 1) * step;
    for (int v = 0; v < n; ++v) {
        const double py = double(job.row) * kTileSide + v * step;
        double lat, lon, x0, y0, x1, y1;
        grid.PixelXYToLatLong(left, py, lat, lon);
        a.projection.latlong_to_xy(lat, lon, x0, y0);
        grid.PixelXYToLatLong(right, py, lat, lon);
        a.projection.latlong_to_xy(lat, lon, x1, y1);
        // Texture coordinates are the chart pixel's offset from the texture's origin as a fraction
        // of its extent: 0 at the top-left corner, 1 at the far edge.
        const double u0 = (x0 - a.originX) / a.extentX, v0 = (y0 - a.originY) / a.extentY;
        const double u1 = (x1 - a.originX) / a.extentX, v1 = (y1 - a.originY) / a.extentY;
        char *p = vertices + size_t(v) * size_t(n) * size_t(job.stride) + 24;
        for (int c = 0; c < n; ++c, p += job.stride) {
            // Linear between the row's two projected ends; the n > 1 test avoids dividing by zero
            // for a one-vertex row.
            const double t = n > 1 ? double(c) / (n - 1) : 0.0;
            const float uv[2] = {float(u0 + t * (u1 - u0)), float(v0 + t * (v1 - v0))};
            std::memcpy(p, uv, sizeof uv);
        }
    }
}

std::shared_ptr<MeshResult> GeometryWorker::build(const MeshJob &job, GXElevationData &elevation,
                                                  const std::function<bool()> &cancelled)
{
    auto stop = [&] { return cancelled && cancelled(); };
    if (stop() || job.level < 0 || job.numTiles < 1)
        return nullptr;
    const int L = job.level;
    // n, r, c and samples describe the elevation tile read and how many of its samples make one
    // mesh tile side.
    int n = L, r = job.row, c = job.col, samples = kTileSide;
    if (L > kMaxHeightLevel) {
        const int k = L - kMaxHeightLevel;
        n = kMaxHeightLevel;
        r >>= k;
        c >>= k;
        // Example L = 15: k = 2, so row and column shift right by 2 and each mesh tile takes 64
        // samples of its level-13 tile; k of 9 or more leaves 0, rejected below.
        samples = k < 9 ? kTileSide >> k : 0;
    }
    // The deepest level whose tile under the block's centre is loaded.
    for (;;) {
        bool loaded = false;
        // Probes the tile under the block's centre, numTiles / 2 tiles in, with the column
        // wrapped.
        elevation.accessLoadedTile(n, r + job.numTiles / 2, wrapColumn(c + job.numTiles / 2, n), true,
                                   [&](const float *data) { loaded = data != nullptr; });
        if (loaded)
            break;
        // One level up, a mesh tile covers half as many samples of a parent tile whose row and
        // column halve.
        samples /= 2;
        r /= 2;
        c /= 2;
        if (--n < 0)
            return nullptr;
    }
    // Example L = 15 with only level 10 loaded: 64 halves to 8 samples, still built; level 9 would
    // give 4 and return empty.
    if (samples <= 7)
        return nullptr;

    const int k = L - n;
    // k levels separate mesh and source; the low k bits of the mesh row and column place the
    // block's first tile inside its source tile, in source samples.
    const int mask = (1 << k) - 1;
    // Example k = 2, samples 64, job.row 9: 9 & 3 = 1, so reading starts at source row 64.
    const int rowOffset0 = (job.row & mask) * samples;
    const int colOffset0 = (job.col & mask) * samples;
    const int N = job.numTiles * samples;
    // Zero-filled, so a missing height tile leaves a flat square at height 0.
    std::vector<float> heights(size_t(N) * size_t(N), 0.0f);
    std::vector<float> normals(size_t(N) * size_t(N) * 3, 0.0f);
    bool gotAll = true;

    int rowOffset = rowOffset0;
    int srcRow = r;
    for (int i = 0; i < job.numTiles; ++i) {
        int colOffset = colOffset0;
        int srcCol = c;
        for (int j = 0; j < job.numTiles; ++j) {
            if (stop())
                return nullptr;
            const int col = wrapColumn(srcCol, n);
            float *h = heights.data() + size_t(i) * samples * N + size_t(j) * samples;
            elevation.accessLoadedTile(n, srcRow, col, true, [&](const float *data) {
                if (!data) {
                    gotAll = false;
                    return;
                }
                for (int y = 0; y < samples; ++y)
                    std::memcpy(h + size_t(y) * N, data + size_t(rowOffset + y) * kTileSide + colOffset,
                                size_t(samples) * sizeof(float));
            });
            float *nrm = normals.data() + (size_t(i) * samples * N + size_t(j) * samples) * 3;
            bool haveNormals = false;
            elevation.accessLoadedNormals(n, srcRow, col, true, [&](const float *data) {
                if (!data) {
                    gotAll = false;
                    return;
                }
                haveNormals = true;
                for (int y = 0; y < samples; ++y)
                    std::memcpy(nrm + size_t(y) * N * 3, data + (size_t(rowOffset + y) * kTileSide + colOffset) * 3,
                                size_t(samples) * 3 * sizeof(float));
            });
            if (!haveNormals) {
                // No normals (the tile is missing, or none are made yet):
                // the block faces straight up rather than rendering black.
                for (int y = 0; y < samples; ++y)
                    for (int x = 0; x < samples; ++x)
                        nrm[(size_t(y) * N + x) * 3 + 2] = 1.0f;
            }
            colOffset += samples;
            // Example samples 64: offsets 0, 64, 128, 192, then the next source tile; only the
            // column wraps round the antimeridian.
            if (colOffset >= kTileSide) {
                colOffset = 0;
                ++srcCol;
            }
        }
        rowOffset += samples;
        if (rowOffset >= kTileSide) {
            rowOffset = 0;
            ++srcRow;
        }
    }

    auto result = std::make_shared<MeshResult>();
    // The key and grid origin let vertexDataReady drop results built for an older block or origin.
    result->key = jobKey(job.level, job.row, job.col);
    result->serial = job.serial;
    result->gotAll = gotAll;
    result->samples = samples;
    result->stride = job.stride;
    result->originLat = job.grid.origin_lat;
    result->originLon = job.grid.origin_lon;
    // N * N records; positions fill bytes 0 to 11 and normals 12 to 23 of each.
    result->vertices = QByteArray(qsizetype(N) * N * job.stride, Qt::Uninitialized);
    char *v = result->vertices.data();
    get_vertext_positions(job, heights.data(), v, samples);
    get_vertext_normals(normals.data(), v + 12, job.stride, job.numTiles, samples);
    // Every byte of the records goes to the graphics card: a record with
    // room for texture coordinates always gets them.
    if (job.stride >= 32)
        get_texture_uv(job, v, samples);
    return result;
}

void GeometryWorker::setupGeometry(const MeshJob &job)
{
    QThread *thread = QThread::currentThread();
    auto cancelled = [&] {
        // Stale as soon as the geometry has posted a newer job, so older queued jobs return at
        // once.
        return thread->isInterruptionRequested() || (newest && newest->load() != job.serial);
    };
    if (cancelled())
        return;
    std::shared_ptr<GXElevationData> elevation = GXElevationData::acquire();
    // Without elevation data nothing is emitted and the geometry stays dirty.
    if (!elevation)
        return;
    if (auto result = build(job, *elevation, cancelled))
        emit vertexDataReady(std::move(result));
}

ThreeDMapGeometry::ThreeDMapGeometry(QObject *parent) : QObject(parent)
{
    static MeshMetaTypes types;
    m_thread.setObjectName(QStringLiteral("terrain mesh"));
}

ThreeDMapGeometry::~ThreeDMapGeometry()
{
    // The worker is deleted only after its thread has stopped, so no job runs on a freed object.
    stopWorker();
    waitForWorker();
    delete m_worker;
}

void ThreeDMapGeometry::setLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    emit levelChanged();
}

void ThreeDMapGeometry::setNumTiles(int n)
{
    if (n == m_numTiles)
        return;
    m_numTiles = n;
    emit levelChanged();
}

void ThreeDMapGeometry::setDataLoaded(bool loaded)
{
    if (loaded == m_dataLoaded)
        return;
    m_dataLoaded = loaded;
    emit levelChanged();
}

void ThreeDMapGeometry::clearMesh()
{
    m_shown = TerrainMeshData();
    emit meshChanged();
}

void ThreeDMapGeometry::updateTile(bool force)
{
    // updateData chooses a 24- or 32-byte stride from this flag, so a textured mesh needs it set
    // again after each updateTile.
    textured = false;
    if (!view)
        return;
    // L is the mesh level: the view's tile level less this geometry's level offset.
    const int L = view->tileLevel() - m_level;
    if (L <= 0 || L > 20) {
        // Cleared: the next level with a block builds it again, wherever.
        m_blockLevel = -1;
        clearMesh();
        return;
    }
    m_meshLevel = L;
    const DblPoint location = view->location();
    const Google_Grid grid(L);
    double x, y;
    grid.LatLongToPixelXY(location.y, location.x, x, y);
    // Example numTiles 3: half = 256; world pixel 1000 gives (1000 - 256) / 256 = 2, so tiles 2 to
    // 4, centred on tile 3, which holds pixels 768 to 1023.
    const int half = (m_numTiles - 1) * 128;
    const int last = (1 << L) - 1;
    // The block's first tile for a world pixel: the block is centred on the
    // tile that holds it.
    const auto blockStart = [half, last](double p) {
        const int v = int(p) - half;
        return v < 0 ? 0 : std::min(v / kTileSide, last);
    };
    int row = blockStart(y);
    int col = blockStart(x);
    // The present block of this level stays while the position is within a
    // quarter tile of the tiles that choose it: turning the camera round a
    // point swings the position back and forth over a tile edge, and each
    // crossing would rebuild and upload a mesh that still covers the view.
    if (m_blockLevel == L) {
        if (blockStart(y - kBlockHysteresis) <= m_row && m_row <= blockStart(y + kBlockHysteresis))
            row = m_row;
        if (blockStart(x - kBlockHysteresis) <= m_col && m_col <= blockStart(x + kBlockHysteresis))
            col = m_col;
    }
    if (row == m_row && col == m_col && m_blockLevel == L && !force)
        return;
    m_row = row;
    m_col = col;
    m_blockLevel = L;
    double north, west, south, east;
    const bool topLeft = grid.PixelXYToLatLong(double(col) * kTileSide, double(row) * kTileSide, north, west);
    const bool bottomRight = grid.PixelXYToLatLong(double(col + m_numTiles) * kTileSide,
                                                   double(row + m_numTiles) * kTileSide, south, east);
    if (!topLeft || !bottomRight) {
        clearMesh();
        return;
    }
    m_bounds = CBounds(west, east, south, north);
    dirty = true;
}

void ThreeDMapGeometry::updateData()
{
    if (!dirty || !view)
        return;
    if (!m_worker) {
        m_worker = new GeometryWorker;
        m_worker->newest = m_newest;
        m_worker->moveToThread(&m_thread);
        // The worker lives on m_thread, so this connection queues results back to the geometry's
        // thread.
        connect(m_worker, &GeometryWorker::vertexDataReady, this, &ThreeDMapGeometry::vertexDataReady);
        // The level-0 geometry's thread runs at normal priority, the others at low.
        m_thread.start(m_level == 0 ? QThread::NormalPriority : QThread::LowPriority);
    }
    m_stride = textured ? 32 : 24;
    const int L = view->tileLevel() - m_level;
    if (L <= 0) {
        clearMesh();
        return;
    }
    MeshJob job;
    job.level = L;
    job.row = m_row;
    job.col = m_col;
    job.numTiles = m_numTiles;
    job.stride = m_stride;
    job.textured = textured && textureItem;
    if (job.textured)
        job.alignment = textureItem->alignment();
    job.grid = view->grid();
    job.serial = ++m_serial;
    // Published before posting, so any older job still queued sees that it is stale.
    m_newest->store(job.serial);
    GeometryWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, job] { worker->setupGeometry(job); }, Qt::QueuedConnection);
}

void ThreeDMapGeometry::vertexDataReady(std::shared_ptr<MeshResult> result)
{
    m_dataLoaded = result && result->gotAll;
    if (!result || result->vertices.isEmpty())
        return;
    const CSimpleGrid grid = view ? view->grid() : CSimpleGrid();
    // Built for another block or grid origin: the view is asked for a later forced update and the
    // result is dropped.
    if (result->key != GeometryWorker::jobKey(m_meshLevel, m_row, m_col) || result->originLat != grid.origin_lat ||
        result->originLon != grid.origin_lon) {
        if (view)
            view->updateDataLater(true);
        emit meshArrived(false);
        return;
    }
    if (textureItem)
        textureItem->setMapTextureData();
    m_samples = result->samples;
    m_stride = result->stride;
    m_vertices = result->vertices;
    m_shown.vertices = m_vertices;
    m_shown.indices = get_triangle_strip_indexes(m_numTiles, m_samples);
    m_shown.stride = m_stride;
    m_shown.texCoords = textureItem && m_stride >= 32;
    emit meshChanged();
    ++m_accepted;
    // The first mesh adopted by the level-0 geometry after a jump places the camera at once.
    if (m_level == 0 && view && view->jumpPending) {
        view->placeAtOnce();
        emit view->cameraChanged();
        view->jumpPending = false;
    }
    // Only an adopted result clears dirty; dropped or empty results leave the block to be posted
    // again by updateData.
    dirty = false;
    emit meshArrived(true);
}

void ThreeDMapGeometry::stopWorker()
{
    if (m_thread.isRunning()) {
        // Interruption makes a running job's cancelled() true; quit ends the thread's event loop.
        m_thread.requestInterruption();
        m_thread.quit();
    }
}

void ThreeDMapGeometry::waitForWorker()
{
    if (m_thread.isRunning() || m_thread.isFinished())
        m_thread.wait();
}
