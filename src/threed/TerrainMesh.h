#pragma once
// Terrain meshes of the 3D map. A ThreeDMapGeometry covers a square block of
// numTiles x numTiles Web Mercator tiles at `level` tile levels below the
// view's tileLevel, centred on the tile under the view's position, and turns
// the elevation service's height and normal tiles into one triangle strip.
//
// Building runs on a GeometryWorker that lives on a thread owned by the
// geometry. Everything a job reads is copied into its MeshJob when it is
// posted (block, grid, stride, texture alignment); the worker fills a vertex
// buffer of its own and hands it back inside a MeshResult, which the
// geometry adopts (no copy: the bytes are implicitly shared) only when the
// result is still for its present block and grid origin. A job that is no
// longer its geometry's newest when the worker reaches it is skipped, so
// jobs posted while the user drags do not pile up.
//
// Vertex record, little-endian, `stride` bytes: position (x east, y north in
// metres from the view's grid origin, z the height in metres) at 0, normal at
// 12, and for textured meshes texture coordinates (u, v) at 24.
//
// The geometry itself links no Quick 3D: a TerrainGeometry of the
// "com.orvane.ov.threed" plugin shows the mesh it offers (TerrainMeshSource.h).
#include "core/Geometry.h"
#include "core/SimpleGrid.h"
#include "charts/PolynomialProjection.h"
#include "threed/TerrainMeshSource.h"

#include <QByteArray>
#include <QMetaType>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CThreeDMap;
class GXElevationData;
class ThreeDMapTexture;

// Indices of a triangle strip over a width x height vertex grid: 0 when
// either side is below 2, else (width + 1) * (height - 1) * 2.
int triangle_strip_size(int width, int height);
// Writes the strip of a width x height grid whose first vertex is `first`
// and whose rows are `rowStride` vertices apart: per row b, then the pairs
// (b + i, b + i + rowStride), then b + rowStride + width - 1; the repeated
// first and last index join the rows with degenerate triangles.
void get_triangle_strip_indexes(int width, int height, int first, int rowStride, int *out);
// The whole index buffer of a mesh of (numTiles * samples)^2 vertices, as
// unsigned 32-bit indices: a leading 0 (which makes the first triangle
// counter-clockwise seen from above), then the strip.
QByteArray get_triangle_strip_indexes(int numTiles, int samples);
// Copies (numTiles * samples)^2 normals of three floats into vertex records
// `stride` bytes apart starting at `vertices` (the buffer plus 12).
void get_vertext_normals(const float *normals, char *vertices, int stride, int numTiles, int samples);

// How a chart texture lies over a block: the chart's projection, the chart
// pixel at the texture's top-left corner and the texture's extent in chart
// pixels.
struct MeshTextureAlignment
{
    CPolynomialProjection projection;
    double originX = 0;
    double originY = 0;
    double extentX = 0;
    double extentY = 0;
};

// One mesh job, fixed when it is posted.
struct MeshJob
{
    int level = 0; // mesh level
    int row = 0;   // top-left tile of the block
    int col = 0;
    int numTiles = 1;
    int stride = 24;
    bool textured = false; // texture coordinates at offset 24 from `alignment`
    MeshTextureAlignment alignment;
    CSimpleGrid grid;
    uint32_t serial = 0; // the geometry's job count when posted
};

// One built mesh.
struct MeshResult
{
    uint32_t key = 0;
    uint32_t serial = 0;
    bool gotAll = false;
    int samples = 0; // vertices per tile side
    int stride = 24;
    double originLat = 0; // grid origin the positions are relative to
    double originLon = 0;
    QByteArray vertices;
};
Q_DECLARE_METATYPE(std::shared_ptr<MeshResult>)

class GeometryWorker : public QObject
{
    Q_OBJECT
public:
    GeometryWorker() = default;

    // The level in the top 4 bits, the row shifted by 14 and the column in
    // the low 14 bits.
    static uint32_t jobKey(int level, int row, int col);

    // Builds the mesh of `job` from `elevation`. Empty (no result to send)
    // when `cancelled` says so, when no level down to 0 has the block's
    // centre tile loaded, or when that level leaves 7 or fewer samples per
    // tile side.
    static std::shared_ptr<MeshResult> build(const MeshJob &job, GXElevationData &elevation,
                                             const std::function<bool()> &cancelled = {});

    // Writes the positions of a mesh of `samples` vertices per tile side.
    static void get_vertext_positions(const MeshJob &job, const float *heights, char *vertices, int samples);
    // Writes the texture coordinates (offset 24) of a mesh whose records
    // have room for them: from the job's alignment when it is textured and
    // aligned, else (0, 0) at every vertex.
    static void get_texture_uv(const MeshJob &job, char *vertices, int samples);

    // Worker thread: builds `job` unless it is stale or the thread is asked
    // to stop, then emits vertexDataReady.
    void setupGeometry(const MeshJob &job);

    // The newest job serial of the owning geometry.
    std::shared_ptr<std::atomic<uint32_t>> newest;

signals:
    void vertexDataReady(std::shared_ptr<MeshResult> result);
};

class ThreeDMapGeometry : public QObject, public ITerrainMeshSource
{
    Q_OBJECT
    Q_INTERFACES(ITerrainMeshSource)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(int numTiles READ numTiles WRITE setNumTiles NOTIFY levelChanged)
    Q_PROPERTY(bool dataLoaded READ dataLoaded WRITE setDataLoaded NOTIFY levelChanged)
public:
    explicit ThreeDMapGeometry(QObject *parent = nullptr);
    ~ThreeDMapGeometry() override;

    int level() const { return m_level; }
    void setLevel(int level);
    int numTiles() const { return m_numTiles; }
    void setNumTiles(int n);
    bool dataLoaded() const { return m_dataLoaded; }
    void setDataLoaded(bool loaded);

    // Picks the block for the view's position and tile level; sets the
    // dirty flag when it changed (or always with `force`). A block keeps
    // its place while the position strays less than a quarter tile out of
    // the tiles that chose it; at another level it is chosen afresh.
    void updateTile(bool force);
    // Posts a job for the block when dirty.
    void updateData();
    // Takes a worker's result: adopted when it is for the present block and
    // grid origin, else dropped with a forced update pass of the view.
    void vertexDataReady(std::shared_ptr<MeshResult> result);
    // Forgets the block, so that the next updateTile takes it as new.
    void invalidate() { m_row = m_col = m_blockLevel = -1; }
    // Asks the worker thread to stop; waitForWorker() joins it.
    void stopWorker();
    void waitForWorker();

    const CBounds &bounds() const { return m_bounds; }
    int meshLevel() const { return m_meshLevel; }
    int tileRow() const { return m_row; }
    int tileColumn() const { return m_col; }
    int samplesPerTile() const { return m_samples; }
    int stride() const { return m_stride; }
    const QByteArray &vertexBytes() const { return m_vertices; }
    // The mesh shown now: the last one adopted, or none after the block was
    // cleared.
    TerrainMeshData terrainMesh() const override { return m_shown; }
    // Jobs posted so far; results accepted so far.
    uint32_t jobsPosted() const { return m_serial; }
    uint32_t resultsAccepted() const { return m_accepted; }

    bool dirty = true;
    bool textured = false;
    QPointer<ThreeDMapTexture> textureItem;
    QPointer<CThreeDMap> view;

signals:
    void levelChanged();
    // A result was adopted or dropped (for tests and the scene's status).
    void meshArrived(bool adopted);
    // The mesh shown changed (terrainMesh()).
    void meshChanged();

private:
    void clearMesh();

    int m_level = 0;
    int m_numTiles = 1;
    int m_samples = 256;
    CBounds m_bounds{1e300, -1e300, 1e300, -1e300};
    int m_meshLevel = 0;
    int m_row = -1;
    int m_col = -1;
    // The mesh level the block (row, column) was chosen at; -1: none.
    int m_blockLevel = -1;
    int m_stride = 0;
    bool m_dataLoaded = false;
    QByteArray m_vertices;
    TerrainMeshData m_shown;
    QThread m_thread;
    GeometryWorker *m_worker = nullptr;
    std::shared_ptr<std::atomic<uint32_t>> m_newest = std::make_shared<std::atomic<uint32_t>>(0);
    uint32_t m_serial = 0;
    uint32_t m_accepted = 0;
};
