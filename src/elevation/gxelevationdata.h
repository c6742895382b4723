#pragma once
// The terrain elevation service: how high the ground is at a position at a
// chosen tile level, with or without bilinear interpolation, whole height and
// normal tiles for the 3D terrain meshes, and a notice on the data bus
// ("GXElevationData", "GXNormalData") 250 ms after the first tile of a burst
// of arrivals. Tiles come from the cache folder and, when allowed, from the
// elevation tile server (CServiceHosts::elevation_host).
//
// There is one service, g_elevation, or none; it exists while the altitude
// mode is not none. Threads: lookups on any thread (a thread other than the
// GUI thread holds the service through acquire() for the whole lookup); the
// object lives on the GUI thread, where downloads, notices, getNormalData,
// clearDownloadFailureList, create and release run.
#include "elevation/CachedTiles.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

class GXElevationData;

// The normal-tile source of the service.
class GXNormalData : public CLRUcache<CachedNormalTile, CachedNormalTile::Factory, const bool *>
{
public:
    static constexpr int kCacheSize = 50;
    GXNormalData(const std::string &root, QObject *context);
    CachedNormalTile::Factory factory;
};

class GXElevationData : public QObject, public CLRUcache<CachedHeightTile, CachedHeightTile::Factory, const bool *>
{
public:
    static constexpr int kCacheSize = 100;
    static constexpr int kMaxLevel = 13;

    // `folder`: the cache folder of the tiles.
    explicit GXElevationData(const std::string &folder);
    ~GXElevationData() override;

    // The service, or null.
    static GXElevationData *g_elevation;
    // Makes the service in `folder` when there is none. GUI thread.
    static void create(const std::string &folder);
    // Drops the service: g_elevation is null at once; the object goes once
    // the last lookup holding it has finished (on the GUI thread), and its
    // running downloads go with it. GUI thread.
    static void release();
    // The service for a lookup on another thread, or null; the service
    // stays alive while the pointer is held.
    static std::shared_ptr<GXElevationData> acquire();

    // The level that answered, trying from the smaller of `level` and 13 down
    // to 1; 0 when none did (`metres` untouched). A maximum of 0 or less is
    // returned at once.
    int elevationAtBestLevel(double latitude, double longitude, float &metres, int level, bool interpolate,
                             bool download);
    // The height at one level; false when a tile it needs is not loaded.
    // Beyond 80 degrees north or south the ground is 0 m.
    bool elevationAtLevel(double latitude, double longitude, int level, float &metres, bool interpolate,
                          bool download);
    // The raw sample at a pixel of the level's world image.
    bool elevationFromTile(int level, int x, int y, float &metres, bool download);

    // Calls `callback` once, with the tile's 65536 heights (row-major from
    // the north-west corner) while it is loaded, else with null. The data is
    // valid during the call only; the callback must not ask this store for
    // the same tile.
    template <class Callback>
    void accessLoadedTile(int level, int row, int column, bool download, Callback &&callback)
    {
        if (!Google_Grid::isValidRowCol(level, row, column)) {
            callback(static_cast<const float *>(nullptr));
            return;
        }
        Visit(TileKey(level, row, column), &download, [&](const CachedHeightTile &tile) {
            callback(tile.state == elevation_tiles::kLoaded ? static_cast<const float *>(tile.heights) : nullptr);
        });
    }
    // The same for normals (65536 x, y, z triples); without a normal source
    // (getNormalData not yet called) the callback is not called.
    template <class Callback>
    void accessLoadedNormals(int level, int row, int column, bool download, Callback &&callback)
    {
        GXNormalData *normals = m_normals.load(std::memory_order_acquire);
        if (!normals)
            return;
        if (!Google_Grid::isValidRowCol(level, row, column)) {
            callback(static_cast<const float *>(nullptr));
            return;
        }
        normals->Visit(TileKey(level, row, column), &download, [&](const CachedNormalTile &tile) {
            callback(tile.state == elevation_tiles::kLoaded ? static_cast<const float *>(tile.normals) : nullptr);
        });
    }

    // The normal source, made on the first call. GUI thread.
    GXNormalData *getNormalData();
    // Whether the height tile's file is in the cache folder.
    bool tileIsDownloaded(int level, int row, int column) const;
    // Forgets the failed downloads of both tile sets and starts the tiles
    // still wanted. GUI thread.
    void clearDownloadFailureList();
    // The level for samples `spacing` metres apart at `latitude`, at most 13.
    static int levelForSpacing(double latitude, double spacing);

    CachedHeightTile::Factory &heightFactory() { return m_heightFactory; }
    const std::string &cacheFolder() const { return m_heightFactory.rootFolder(); }

private:
    std::atomic<GXNormalData *> m_normals{nullptr};
    CachedHeightTile::Factory m_heightFactory;
};
