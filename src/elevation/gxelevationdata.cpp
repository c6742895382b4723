#include "elevation/gxelevationdata.h"

#include "core/Geometry.h"

#include <algorithm>
#include <cmath>

GXElevationData *GXElevationData::g_elevation = nullptr;
GXElevationData::GXElevationData(const std::string &folder, int size) : cacheFolder(folder), heightTileCacheSize(size) {}

int GXElevationData::elevationAtBestLevel(double latitude, double longitude, float &metres, int level, bool, bool) const
{
    if (level <= 0)
        return level;
    for (int l = std::min(level, 13); l >= 1; --l) {
        if (std::fabs(latitude) >= 80) {
            metres = 0;
            return l;
        }
        float h = 0;
        if (heights && heights(latitude, longitude, l, h)) {
            metres = h;
            return l;
        }
    }
    return 0;
}

double GXElevationData::elevationAtBestLevel(double latitude, double longitude, int level, bool interpolate,
                                             bool fetch) const
{
    float metres = 0;
    return elevationAtBestLevel(latitude, longitude, metres, level, interpolate, fetch) ? metres : 0;
}

int GXElevationData::levelForSpacing(double latitude, double spacing)
{
    // The level whose pixel (equator length / 256 / 2^level, shrinking with
    // the cosine of the latitude) is nearest the spacing.
    if (std::fabs(latitude) > 85.05112878)
        return 0;
    int level;
    if (spacing < 1) {
        level = 20;
    } else {
        const float d = std::log2(float(40075016.68557844 / spacing) * fast_cos(float(latitude)));
        level = d <= 9.5f ? 1 : int(d + 0.5f) - 8;
    }
    return std::min(level, 13);
}
