#pragma once
// Stand-in for the elevation service until terrain elevation lands: start-up
// creates it when the altitude mode needs terrain.
#include <string>

class GXElevationData
{
public:
    GXElevationData(const std::string &cacheFolder, int heightTileCacheSize);
    // The terrain height at a position from the best tile level at or below
    // `level`; 0 while no level answers (no tiles are held yet).
    double elevationAtBestLevel(double latitude, double longitude, int level, bool interpolate, bool fetch) const;
    std::string cacheFolder;
    int heightTileCacheSize;
    static GXElevationData *g_elevation;
};
