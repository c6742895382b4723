#pragma once
// A small geodesy toolkit for the grid position formats: a reference
// ellipsoid with geocentric conversions, a seven-parameter Helmert datum
// transformation, a Transverse Mercator projection with a false origin (the
// Ordnance Survey series formulae) and a three-parameter Molodensky shift.
// Angles in and out are degrees; lengths are metres.
// Plain values: each owner keeps its own; not shared between threads.

class ellipsoid
{
public:
    void init(double a, double b);
    void init(double a, double b, double lat);
    // nu for the latitude (degrees).
    void set_lat(double lat);

    // Geocentric coordinates at height 0 with the current nu.
    void lat_long_to_XYZ(double lat, double lon, double &X, double &Y, double &Z) const;
    // One step with the current nu.
    void XYZ_to_lat_long(double X, double Y, double Z, double &lat, double &lon) const;
    // Iterated until the latitude settles; also gives the height.
    void XYZ_to_lat_long_H(double X, double Y, double Z, double &lat, double &lon, double &h);

    // Horizontal course (degrees) and speed (knots) of a geocentric velocity
    // (metres per second) at a geocentric position.
    static void crs_spd(const double position[3], const double velocity[3], double &course, double &speed);

    double a = 0;
    double b = 0;
    double e2 = 0; // first eccentricity squared
    double n = 0;  // (a - b) / (a + b)
    double nu = 0; // prime-vertical radius at the latitude last set
};

class Helmert
{
public:
    void init_WGS84_to_OSGB36();
    void init_OSGB36_to_WGS84();
    void init_WGS84_to_IrishGrid();
    void init_IrishGrid_to_WGS84();
    // Rotations in arc seconds, scale change in parts per million.
    void init(double tx, double ty, double tz, double rx_sec, double ry_sec, double rz_sec, double ppm);

    void transform(double &X, double &Y, double &Z) const;

    double tx = 0, ty = 0, tz = 0; // metres
    double rx = 0, ry = 0, rz = 0; // radians
    double s = 1;                  // 1 + scale change
};

class utm_proj
{
public:
    // WGS84 UTM; the caller sets the central meridian per zone.
    void init_WGS84();
    // British National Grid on Airy 1830.
    void init_OSGB();
    // Clarke 1866; the central meridian is left as it was.
    void init_NAD27();
    void init(double a, double b, double E0, double N0, double F0, double lat0_deg, double lon0_deg);

    void set_central_meridian(double lon_deg);
    // UTM zone 1..60 (any zone is accepted: its meridian is zone * 6 - 183).
    void set_zone(int zone) { set_central_meridian(zone * 6.0 - 183.0); }

    void lat_lon_to_E_N(double lat, double lon, double &E, double &N) const;
    void E_N_to_lat_lon(double E, double N, double &lat, double &lon) const;

    ellipsoid ell;
    double N0 = 0;
    double E0 = 0;
    double F0 = 1;
    double phi0 = 0;    // radians
    double lambda0 = 0; // radians

private:
    double meridional_arc(double phi) const;
};

class Molodensky
{
public:
    Molodensky(double a, double b, double dx, double dy, double dz);
    void ToWGS84(double &lat, double &lon);
    void FromWGS84(double &lat, double &lon);

    ellipsoid source;
    ellipsoid wgs84;
    double dx, dy, dz;
};

// The WGS84 ellipsoid of every grid format.
inline constexpr double kWGS84_a = 6378137.0;
inline constexpr double kWGS84_b = 6356752.3141;

// A national grid (British, Irish): WGS84 to the grid's datum by a Helmert
// shift at height 0, then the grid's projection; and back.
void national_grid_from_WGS84(const utm_proj &grid, const Helmert &wgs84ToGrid, double lat, double lon, double &E,
                              double &N);
void national_grid_to_WGS84(const utm_proj &grid, const Helmert &gridToWGS84, double E, double N, double &lat,
                            double &lon);
