#pragma once
// Stand-in for the elevation service until terrain elevation lands: start-up
// creates it when the altitude mode needs terrain.
#include <string>

class GXElevationData
{
public:
    GXElevationData(const std::string &cacheFolder, int heightTileCacheSize);
    std::string cacheFolder;
    int heightTileCacheSize;
    static GXElevationData *g_elevation;
};
