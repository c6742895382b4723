#include "elevation/gxelevationdata.h"

GXElevationData *GXElevationData::g_elevation = nullptr;
GXElevationData::GXElevationData(const std::string &folder, int size) : cacheFolder(folder), heightTileCacheSize(size) {}

double GXElevationData::elevationAtBestLevel(double, double, int, bool, bool) const { return 0; }
