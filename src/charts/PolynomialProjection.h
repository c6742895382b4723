#pragma once
// Chart georeferencing: two pairs of cubic polynomials tie chart pixels (x
// right, y down) to latitude and longitude in degrees. A cubic of (a, b) is
//   q0 + q1 a + q2 b + q3 a² + q4 a b + q5 b² + q6 a³ + q7 a² b + q8 a b² + q9 b³.
//
// Geo_ref_coeff_t is the 320-byte block of a chart header, evaluated in place:
//   doubles 0..9 pixel x (lat, lon)    10..19 pixel y (lat, lon)
//          20..29 latitude (x, y)      30..39 longitude (x, y)
// CPolynomialProjection is a plain-value copy with the chart's datum shift,
// image size and centre longitude, so views convert without the chart file.
// Pure computations on values; any thread.
#include "core/Geometry.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "chart headers are read in place as little-endian");

struct Geo_ref_coeff_t
{
    double forward[2][10];
    double inverse[2][10];

    static void polynomial(double a, double b, double &out1, double &out2, const double (*q)[10]);

    void xy_to_latlong(double x, double y, double &lat, double &lon) const;
    void latlong_to_xy(double lat, double lon, double &x, double &y, double centre_lon) const;
    double get_scale(double x, double y) const;
};
static_assert(sizeof(Geo_ref_coeff_t) == 320);

class CPolynomialProjection
{
public:
    CPolynomialProjection() = default;

    void init(const double (*forward)[10], const double (*inverse)[10], int width, int height, double lat_shift,
              double lon_shift);
    bool ReadGeoWorldFile(const char *path, int width, int height);

    void xy_to_latlong(double x, double y, double &lat, double &lon) const;
    void latlong_to_xy(double lat, double lon, double &x, double &y) const;
    bool latlong_to_xy(double lat, double lon, FPoint &p) const;
    bool latlong_to_xy_clipped(double lat, double lon, POINT &p) const;
    double get_scale(double x, double y) const;
    void get_rotation(double x, double y, float &c, float &s) const;

    bool isValid() const { return m_valid; }
    double centreLongitude() const { return m_centreLon; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void computeCentre();

    bool m_valid = false;
    double m_forward[2][10] = {};
    double m_inverse[2][10] = {};
    double m_latShift = 0;
    double m_lonShift = 0;
    double m_centreLon = 0;
    int m_width = 0;
    int m_height = 0;
};
