#pragma once
// Stand-in for the elevation service until terrain elevation lands: start-up
// creates it when the altitude mode needs terrain. Heights come from a height
// function that the owner installs (a test's analytic terrain, until tiles
// are read); without one no level answers.
// Levels are those of the Web Mercator tile pyramid (256-pixel tiles).
// GUI thread only.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

class GXElevationData
{
public:
    // The height at a position from the tiles of one level; false when that
    // level has no data there.
    using HeightFunction = std::function<bool(double latitude, double longitude, int level, float &metres)>;

    GXElevationData(const std::string &cacheFolder, int heightTileCacheSize);
    // The terrain height from the best level at or below `level` (at most
    // 13), trying each lower level down to 1 until one answers; returns the
    // level that answered, 0 when none did (`metres` is then untouched). A
    // maximum of 0 or less is returned at once. Latitudes of 80 degrees or
    // more are 0 m at the first level tried.
    int elevationAtBestLevel(double latitude, double longitude, float &metres, int level, bool interpolate,
                             bool fetch) const;
    // The same, 0 when no level answers.
    double elevationAtBestLevel(double latitude, double longitude, int level, bool interpolate, bool fetch) const;
    // The level whose pixels are nearest `spacing` metres at `latitude`, at
    // most 13; 0 beyond the pyramid's latitude limit.
    static int levelForSpacing(double latitude, double spacing);
    // Forgets the failed tile downloads, so that they are tried again.
    void clearDownloadFailureList() { downloadFailures.clear(); }

    std::string cacheFolder;
    int heightTileCacheSize;
    HeightFunction heights;
    // Keys of the height and normal tiles whose download failed: they are
    // not asked for again until the list is cleared.
    std::set<uint64_t> downloadFailures;
    static GXElevationData *g_elevation;
};
