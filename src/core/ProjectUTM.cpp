/*
 * Converts positions between latitude/longitude in degrees, earth-centred X/Y/Z on an ellipsoid,
 * seven-parameter Helmert shifts and transverse Mercator grid easting/northing. An `ellipsoid`
 * holds `e2`, `n` and `nu`, the radius for the latitude last given to `set_lat` or the
 * three-argument `init`; its XYZ conversions use that `nu`, so the latitude must be set first.
 * Heights are taken as zero throughout. `national_grid_from_WGS84` chains WGS84 to XYZ, the
 * Helmert shift, the grid's ellipsoid and the projection; `national_grid_to_WGS84` runs the chain
 * backwards, and `Molodensky` does a plain translation between two ellipsoids.
 */
#include "core/ProjectUTM.h"

#include <cmath>

namespace {
constexpr double kDeg = M_PI / 180.0;
constexpr double kArcSec = kDeg / 3600.0;
// 3600 seconds per hour over 1852 metres per nautical mile.
constexpr double kKnotsPerMetreSecond = 1.9438444924406046;
} // namespace

void ellipsoid::init(double a_, double b_)
{
    a = a_;
    b = b_;
    // `e2` is the squared eccentricity and `n` the ratio used by the meridian arc series; `nu`
    // gets the mean of the axes until a latitude is set.
    e2 = (a * a - b * b) / (a * a);
    n = (a - b) / (a + b);
    nu = (a + b) / 2;
}

void ellipsoid::init(double a_, double b_, double lat)
{
    init(a_, b_);
    set_lat(lat);
}

void ellipsoid::set_lat(double lat)
{
    const double s = std::sin(lat * kDeg);
    // Prime vertical radius for the latitude: a over sqrt(1 - e2·sin²φ).
    nu = a / std::sqrt(1 - e2 * s * s);
}

void ellipsoid::lat_long_to_XYZ(double lat, double lon, double &X, double &Y, double &Z) const
{
    const double phi = lat * kDeg, lambda = lon * kDeg;
    X = nu * std::cos(phi) * std::cos(lambda);
    Y = nu * std::cos(phi) * std::sin(lambda);
    // Height zero: the point lies on the ellipsoid surface.
    Z = (1 - e2) * nu * std::sin(phi);
}

void ellipsoid::XYZ_to_lat_long(double X, double Y, double Z, double &lat, double &lon) const
{
    const double p = std::sqrt(X * X + Y * Y);
    // One correction step from the parametric latitude, using the `nu` already set instead of
    // iterating.
    const double phi = std::atan2(Z + e2 * nu * std::sin(std::atan2(Z, (1 - e2) * p)), p);
    lat = phi / kDeg;
    lon = std::atan2(Y, X) / kDeg;
}

void ellipsoid::XYZ_to_lat_long_H(double X, double Y, double Z, double &lat, double &lon, double &h)
{
    const double p = std::sqrt(X * X + Y * Y);
    double phi = std::atan2(Z, (1 - e2) * p);
    // Stops when a step moves less than 1e-6 radians or after 100 steps; the negated test also
    // ends the loop on NaN.
    for (int i = 0; i < 100; ++i) {
        const double s = std::sin(phi);
        nu = a / std::sqrt(1 - e2 * s * s);
        const double next = std::atan2(Z + e2 * nu * s, p);
        const double change = std::fabs(next - phi);
        phi = next;
        if (!(change > 1e-6))
            break;
    }
    const double s = std::sin(phi);
    // Leaves `nu` set for the latitude found, which is why this function is not const.
    nu = a / std::sqrt(1 - e2 * s * s);
    lat = phi / kDeg;
    lon = std::atan2(Y, X) / kDeg;
    h = p / std::cos(phi) - nu;
}

void ellipsoid::crs_spd(const double pos[3], const double vel[3], double &course, double &speed)
{
    const double x = pos[0], y = pos[1], z = pos[2];
    const double p = std::sqrt(x * x + y * y);
    const double r = std::sqrt(p * p + z * z);
    // Velocity projected on the local east direction (-y, x, 0)/p and, below, on the local north
    // direction.
    const double east = (x * vel[1] - y * vel[0]) / p;
    const double north = (vel[2] * p - (x * vel[0] + y * vel[1]) * z / p) / r;
    course = std::atan2(east, north) / kDeg;
    // Course in degrees clockwise from north, brought into [0, 360); speed is horizontal only, in
    // knots.
    if (course < 0)
        course += 360;
    speed = std::sqrt(east * east + north * north) * kKnotsPerMetreSecond;
}

void Helmert::init(double tx_, double ty_, double tz_, double rx_sec, double ry_sec, double rz_sec, double ppm)
{
    tx = tx_;
    ty = ty_;
    tz = tz_;
    // Rotations from arc-seconds to radians; scale 1 + ppm·1e-6, e.g. 20.4894 ppm gives
    // 1.0000204894.
    rx = rx_sec * kArcSec;
    ry = ry_sec * kArcSec;
    rz = rz_sec * kArcSec;
    s = 1 + ppm * 1e-6;
}

void Helmert::init_WGS84_to_OSGB36() { init(-446.448, 125.157, -542.060, -0.1502, -0.2470, -0.8421, 20.4894); }
// Each inverse negates all seven parameters of its forward shift.
void Helmert::init_OSGB36_to_WGS84() { init(446.448, -125.157, 542.060, 0.1502, 0.2470, 0.8421, -20.4894); }
void Helmert::init_WGS84_to_IrishGrid() { init(-482.530, 130.596, -564.557, 1.042, 0.214, 0.631, -8.15); }
void Helmert::init_IrishGrid_to_WGS84() { init(482.530, -130.596, 564.557, -1.042, -0.214, -0.631, 8.15); }

void Helmert::transform(double &X, double &Y, double &Z) const
{
    const double x = X, y = Y, z = Z;
    // Small-angle rotation: each output is the translation plus the scaled coordinate plus cross
    // terms of the other two.
    X = tx + s * x - rz * y + ry * z;
    Y = ty + rz * x + s * y - rx * z;
    Z = tz - ry * x + rx * y + s * z;
}

void utm_proj::init(double a, double b, double E0_, double N0_, double F0_, double lat0_deg, double lon0_deg)
{
    ell.init(a, b);
    E0 = E0_;
    N0 = N0_;
    F0 = F0_;
    phi0 = lat0_deg * kDeg;
    lambda0 = lon0_deg * kDeg;
}

// Central meridian 0 until `set_central_meridian` moves it to the zone wanted.
void utm_proj::init_WGS84() { init(kWGS84_a, kWGS84_b, 500000, 0, 0.9996, 0, 0); }
void utm_proj::init_OSGB() { init(6377563.396, 6356256.91, 400000, -100000, 0.9996012717, 49, -2); }
// Passes the current central meridian back in, so it keeps the meridian already set.
void utm_proj::init_NAD27() { init(6378206.4, 6356583.8, 500000, 0, 0.9996, 0, lambda0 / kDeg); }

void utm_proj::set_central_meridian(double lon_deg) { lambda0 = lon_deg * kDeg; }

double utm_proj::meridional_arc(double phi) const
{
    const double n = ell.n, n2 = n * n, n3 = n2 * n;
    const double d = phi - phi0, s = phi + phi0;
    // Distance along the central meridian from the origin latitude `phi0` to `phi`, scaled by
    // `F0`, as a series in `n`.
    return ell.b * F0
           * ((1 + n + 1.25 * n2 + 1.25 * n3) * d - (3 * n + 3 * n2 + 21.0 / 8 * n3) * std::sin(d) * std::cos(s)
              + (15.0 / 8 * n2 + 15.0 / 8 * n3) * std::sin(2 * d) * std::cos(2 * s)
              - 35.0 / 24 * n3 * std::sin(3 * d) * std::cos(3 * s));
}

void utm_proj::lat_lon_to_E_N(double lat, double lon, double &E, double &N) const
{
    const double phi = lat * kDeg;
    const double sinp = std::sin(phi), cosp = std::cos(phi);
    const double e2 = ell.e2;
    const double w = 1 - e2 * sinp * sinp;
    const double nu = ell.a * F0 / std::sqrt(w);
    const double rho = nu * (1 - e2) / w;
    const double eta2 = nu / rho - 1;
    const double t = std::tan(phi), t2 = t * t, t4 = t2 * t2;
    const double c3 = cosp * cosp * cosp, c5 = c3 * cosp * cosp;

    const double I = meridional_arc(phi) + N0;
    const double II = nu / 2 * sinp * cosp;
    const double III = nu / 24 * sinp * c3 * (5 - t2 + 9 * eta2);
    const double IIIA = nu / 720 * sinp * c5 * (61 - 58 * t2 + t4);
    const double IV = nu * cosp;
    const double V = nu / 6 * c3 * (nu / rho - t2);
    const double VI = nu / 120 * c5 * (5 - 18 * t2 + t4 + 14 * eta2 - 58 * t2 * eta2);

    // Longitude from the central meridian in radians; the terms above are the coefficients of its
    // powers in the northing and easting series.
    const double dl = lon * kDeg - lambda0;
    const double dl2 = dl * dl;
    N = I + II * dl2 + III * dl2 * dl2 + IIIA * dl2 * dl2 * dl2;
    E = E0 + IV * dl + V * dl2 * dl + VI * dl2 * dl2 * dl;
}

void utm_proj::E_N_to_lat_lon(double E, double N, double &lat, double &lon) const
{
    const double aF0 = ell.a * F0;
    // First guess from the northing above the origin, refined until the meridian arc matches
    // within 1e-7 metres.
    double phi = (N - N0) / aF0 + phi0;
    double M = meridional_arc(phi);
    // Converges in a handful of steps; the cap guards against input far
    // outside any grid.
    for (int i = 0; i < 100 && std::fabs(N - N0 - M) > 1e-7; ++i) {
        phi += (N - N0 - M) / aF0;
        M = meridional_arc(phi);
    }
    const double sinp = std::sin(phi);
    const double e2 = ell.e2;
    const double w = 1 - e2 * sinp * sinp;
    const double nu = aF0 / std::sqrt(w);
    const double rho = nu * (1 - e2) / w;
    const double eta2 = nu / rho - 1;
    const double t = std::tan(phi), t2 = t * t, t4 = t2 * t2, t6 = t4 * t2;
    const double sec = 1 / std::cos(phi);
    const double nu3 = nu * nu * nu, nu5 = nu3 * nu * nu, nu7 = nu5 * nu * nu;

    const double VII = t / (2 * rho * nu);
    const double VIII = t / (24 * rho * nu3) * (5 + 3 * t2 + eta2 - 9 * t2 * eta2);
    const double IX = t / (720 * rho * nu5) * (61 + 90 * t2 + 45 * t4);
    const double X = sec / nu;
    const double XI = sec / (6 * nu3) * (nu / rho + 2 * t2);
    const double XII = sec / (120 * nu5) * (5 + 28 * t2 + 24 * t4);
    const double XIIA = sec / (5040 * nu7) * (61 + 662 * t2 + 1320 * t4 + 720 * t6);

    const double dE = E - E0, dE2 = dE * dE;
    // Latitude and longitude corrected by series in the easting from the false easting `E0`.
    lat = (phi - VII * dE2 + VIII * dE2 * dE2 - IX * dE2 * dE2 * dE2) / kDeg;
    lon = (lambda0 + X * dE - XI * dE2 * dE + XII * dE2 * dE2 * dE - XIIA * dE2 * dE2 * dE2 * dE) / kDeg;
}

Molodensky::Molodensky(double a, double b, double dx_, double dy_, double dz_) : dx(dx_), dy(dy_), dz(dz_)
{
    source.init(a, b);
    wgs84.init(kWGS84_a, kWGS84_b);
}

void Molodensky::ToWGS84(double &lat, double &lon)
{
    double X, Y, Z;
    // Both ellipsoids take the input latitude for their radii.
    source.set_lat(lat);
    source.lat_long_to_XYZ(lat, lon, X, Y, Z);
    wgs84.set_lat(lat);
    wgs84.XYZ_to_lat_long(X + dx, Y + dy, Z + dz, lat, lon);
}

void Molodensky::FromWGS84(double &lat, double &lon)
{
    double X, Y, Z;
    wgs84.set_lat(lat);
    wgs84.lat_long_to_XYZ(lat, lon, X, Y, Z);
    source.set_lat(lat);
    source.XYZ_to_lat_long(X - dx, Y - dy, Z - dz, lat, lon);
}

void national_grid_from_WGS84(const utm_proj &grid, const Helmert &wgs84ToGrid, double lat, double lon, double &E,
                              double &N)
{
    ellipsoid wgs84;
    // Both ellipsoids get the WGS84 latitude for `nu`, the grid's ellipsoid included.
    wgs84.init(kWGS84_a, kWGS84_b, lat);
    double X, Y, Z;
    wgs84.lat_long_to_XYZ(lat, lon, X, Y, Z);
    wgs84ToGrid.transform(X, Y, Z);
    ellipsoid local;
    local.init(grid.ell.a, grid.ell.b, lat);
    double gridLat, gridLon;
    local.XYZ_to_lat_long(X, Y, Z, gridLat, gridLon);
    grid.lat_lon_to_E_N(gridLat, gridLon, E, N);
}

void national_grid_to_WGS84(const utm_proj &grid, const Helmert &gridToWGS84, double E, double N, double &lat,
                            double &lon)
{
    double gridLat, gridLon;
    grid.E_N_to_lat_lon(E, N, gridLat, gridLon);
    ellipsoid local;
    // The grid latitude sets `nu` on both ellipsoids here.
    local.init(grid.ell.a, grid.ell.b, gridLat);
    double X, Y, Z;
    local.lat_long_to_XYZ(gridLat, gridLon, X, Y, Z);
    gridToWGS84.transform(X, Y, Z);
    ellipsoid wgs84;
    wgs84.init(kWGS84_a, kWGS84_b, gridLat);
    wgs84.XYZ_to_lat_long(X, Y, Z, lat, lon);
}
