#pragma once
// Stand-in for the elevation service until terrain elevation lands: start-up
// creates it when the altitude mode needs terrain.
#include <cstdint>
#include <set>
#include <string>

class GXElevationData
{
public:
    GXElevationData(const std::string &cacheFolder, int heightTileCacheSize);
    // The terrain height at a position from the best tile level at or below
    // `level`; 0 while no level answers (no tiles are held yet).
    double elevationAtBestLevel(double latitude, double longitude, int level, bool interpolate, bool fetch) const;
    // Forgets the failed tile downloads, so that they are tried again.
    void clearDownloadFailureList() { downloadFailures.clear(); }

    std::string cacheFolder;
    int heightTileCacheSize;
    // Keys of the height and normal tiles whose download failed: they are
    // not asked for again until the list is cleared.
    std::set<uint64_t> downloadFailures;
    static GXElevationData *g_elevation;
};
