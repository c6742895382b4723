/*
 * Converts positions to and from NZTM eastings and northings with the projection built by nztm()
 * on the WGS84 ellipsoid constants. format rounds to whole metres, zero-padded to at least six
 * digits.
 */
#include "core/UnitsNZMG.h"

#include "core/ProjectUTM.h"
#include "core/c_locale.h"
#include "core/formatMessage.h"

#include <cmath>
#include <cstdio>

namespace {
utm_proj nztm()
{
    utm_proj p;
    p.init(kWGS84_a, kWGS84_b, 1600000, 10000000, 0.9996, 0, 173);
    return p;
}
} // namespace

bool CUnitsNZTM::format(double lat, double lon, std::string &text) const
{
    double E, N;
    nztm().lat_lon_to_E_N(lat, lon, E, N);
    text = stringprintf("%06.0f %06.0f", E, N);
    return true;
}

bool CUnitsNZTM::scan(const char *text, double &lat, double &lon) const
{
    double E, N;
    // Both numbers must be read and finite, so "abc" or "inf 5" fail before any projection.
    if (!text || c_sscanf(typed_decimal_points(text).c_str(), " %lf %lf", &E, &N) != 2 || !std::isfinite(E) ||
        !std::isfinite(N))
        return false;
    nztm().E_N_to_lat_lon(E, N, lat, lon);
    return isPositionOnEllipsoid(lat, lon);
}
