#pragma once
// A local flat grid about an origin: latitude and longitude near it become
// metres east (x) and north (y), so short-range distances, bearings and
// nearness tests are plane arithmetic. Scale factors come from tables of
// nautical miles per degree on the WGS84 ellipsoid, interpolated at the
// origin's latitude; meant for distances small against the Earth's
// curvature. Longitude differences are taken the short way round, so a grid
// whose origin lies near ±180° works across the antimeridian.
// A plain value: each owner keeps its own; not shared between threads.

// The program's test of a usable position: not exactly (0, 0) and the
// latitude within ±90. The longitude may have any value.
bool ValidLatLon(double lat, double lon);

class CSimpleGrid
{
public:
    // Nautical miles per degree of latitude and of longitude, by whole
    // degrees of absolute latitude 0..90.
    static const double _nm_per_deg_lat[91];
    static const double _nm_per_deg_lon[91];

    void SetOrigin(double lat, double lon);
    bool isValid() const { return metres_per_deg_lat != 0; }

    void latlon_to_xy(double lat, double lon, double &x, double &y) const;
    // 999, 999 on an invalid grid.
    void xy_to_latlon(double x, double y, double &lat, double &lon) const;

    double distance(double lat, double lon) const;
    double distance_squared(double lat, double lon) const;
    double distance(double lat1, double lon1, double lat2, double lon2) const;
    // Bearing clockwise from grid north, 0 <= bearing < 360.
    void distance_and_bearing(double lat, double lon, double &distance, double &bearing) const;

    static void polar_to_xy(float bearing, float distance, double &x, double &y);

    double origin_lat = 0;
    double origin_lon = 0;
    double metres_per_deg_lat = 0; // 0 marks an invalid grid
    double metres_per_deg_lon = 0;
};
