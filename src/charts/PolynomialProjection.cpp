/*
 * Evaluates the chart polynomials for both the raw header block (Geo_ref_coeff_t) and the copied
 * projection. Both share the helpers in the anonymous namespace. The copy applies its latitude and
 * longitude shift on the way in and out, and uses its stored centre longitude to pick which copy
 * of a longitude to map. ReadGeoWorldFile builds a purely affine pair of polynomials from six
 * numbers, and init must run before any conversion, since it also fixes the centre.
 */
#include "charts/PolynomialProjection.h"

#include "core/c_locale.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Pixel to position with one correction step: evaluate the inverse, map the
// result forward, and evaluate the inverse again at the point moved by the
// forward error.
void pixelToPosition(const double (*forward)[10], const double (*inverse)[10], double x, double y, double &lat,
                     double &lon)
{
    double lat0, lon0, x1, y1;
    // If the forward and inverse polynomials were exact inverses, x1 would equal x. The third
    // evaluation would then repeat the first.
    Geo_ref_coeff_t::polynomial(x, y, lat0, lon0, inverse);
    Geo_ref_coeff_t::polynomial(lat0, lon0, x1, y1, forward);
    Geo_ref_coeff_t::polynomial(2 * x - x1, 2 * y - y1, lat, lon, inverse);
}

void positionToPixel(const double (*forward)[10], double lat, double lon, double centre, double &x, double &y)
{
    const double d = lon - centre;
    // Here d² > 32400 means |d| > 180°, so the longitude is moved one turn toward the centre. For
    // example, with centre 170 and lon −175, d = −345, which gives lon = 185.
    if (d * d > 32400) {
        if (d < 0)
            lon += 360;
        else
            lon -= 360;
    }
    Geo_ref_coeff_t::polynomial(lat, lon, x, y, forward);
}

void latitudeGradient(const double *p, double x, double y, double &dx, double &dy)
{
    // These are the partial derivatives of the cubic with respect to a and b, taken term by term
    // from the coefficient order in the header.
    dx = p[1] + 2 * p[3] * x + p[4] * y + 3 * p[6] * x * x + 2 * p[7] * x * y + p[8] * y * y;
    dy = p[2] + p[4] * x + 2 * p[5] * y + p[7] * x * x + 2 * p[8] * x * y + 3 * p[9] * y * y;
}

double scaleOf(const double *p, double x, double y)
{
    double dx, dy;
    latitudeGradient(p, x, y, dx, dy);
    // The latitude gradient is in degrees per pixel. Times 60 it gives minutes of latitude, that
    // is nautical miles, per pixel.
    return 60 * std::sqrt(dx * dx + dy * dy);
}

} // namespace

void Geo_ref_coeff_t::polynomial(double a, double b, double &out1, double &out2, const double (*q)[10])
{
    const double aa = a * a, ab = a * b, bb = b * b;
    // The monomials are in the same order as the ten coefficients of each row. Row q[0] yields
    // out1 and row q[1] yields out2.
    const double t[10] = {1, a, b, aa, ab, bb, aa * a, aa * b, a * bb, bb * b};
    double s1 = 0, s2 = 0;
    for (int i = 0; i < 10; ++i) {
        s1 += q[0][i] * t[i];
        s2 += q[1][i] * t[i];
    }
    out1 = s1;
    out2 = s2;
}

void Geo_ref_coeff_t::xy_to_latlong(double x, double y, double &lat, double &lon) const
{
    pixelToPosition(forward, inverse, x, y, lat, lon);
}

void Geo_ref_coeff_t::latlong_to_xy(double lat, double lon, double &x, double &y, double centre_lon) const
{
    positionToPixel(forward, lat, lon, centre_lon, x, y);
}

double Geo_ref_coeff_t::get_scale(double x, double y) const
{
    return scaleOf(inverse[0], x, y);
}

void CPolynomialProjection::init(const double (*forward)[10], const double (*inverse)[10], int width, int height,
                                 double lat_shift, double lon_shift)
{
    std::memcpy(m_forward, forward, sizeof m_forward);
    std::memcpy(m_inverse, inverse, sizeof m_inverse);
    m_width = width;
    m_height = height;
    m_latShift = lat_shift;
    m_lonShift = lon_shift;
    // The centre depends on the coefficients, size and shift set above, so it must be computed
    // after them.
    computeCentre();
    m_valid = true;
}

void CPolynomialProjection::computeCentre()
{
    double lat, lon;
    // Integer halves: a width of 101 gives x = 50.
    xy_to_latlong(m_width / 2, m_height / 2, lat, lon);
    m_centreLon = lon;
}

void CPolynomialProjection::xy_to_latlong(double x, double y, double &lat, double &lon) const
{
    pixelToPosition(m_forward, m_inverse, x, y, lat, lon);
    lat += m_latShift;
    lon += m_lonShift;
}

void CPolynomialProjection::latlong_to_xy(double lat, double lon, double &x, double &y) const
{
    positionToPixel(m_forward, lat - m_latShift, lon - m_lonShift, m_centreLon, x, y);
}

bool CPolynomialProjection::latlong_to_xy(double lat, double lon, FPoint &p) const
{
    double x, y;
    latlong_to_xy(lat, lon, x, y);
    // This keeps points within 2e9 pixels of the origin (√4e18). A NaN also fails the test and
    // yields (−1, −1).
    if (x * x + y * y < 4e18) {
        p.x = x;
        p.y = y;
        return true;
    }
    p.x = -1;
    p.y = -1;
    return false;
}

bool CPolynomialProjection::latlong_to_xy_clipped(double lat, double lon, POINT &p) const
{
    double x, y;
    latlong_to_xy(lat, lon, x, y);
    // Far-away points would overflow the conversion: they are outside anyway.
    if (!(x > -2147483648.0 && x < 2147483647.0 && y > -2147483648.0 && y < 2147483647.0)) {
        p.x = -1;
        p.y = -1;
        return false;
    }
    p.x = static_cast<int>(x);
    p.y = static_cast<int>(y);
    // The point is filled even when it lies outside the image, but true is returned only for 0 ≤ x
    // < width and 0 ≤ y < height.
    return p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height;
}

double CPolynomialProjection::get_scale(double x, double y) const
{
    return scaleOf(m_inverse[0], x, y);
}

void CPolynomialProjection::get_rotation(double x, double y, float &c, float &s) const
{
    double dx, dy;
    latitudeGradient(m_inverse[0], x, y, dx, dy);
    const double r = std::hypot(dx, dy);
    // This is the unit latitude gradient turned a quarter turn. For a north-up chart, where
    // latitude falls as y grows (dx = 0, dy < 0), it gives c = 1 and s = 0.
    c = static_cast<float>(-dy / r);
    s = static_cast<float>(dx / r);
}

bool CPolynomialProjection::ReadGeoWorldFile(const char *path, int width, int height)
{
    // Cleared first, so every early return leaves the projection marked invalid.
    m_valid = false;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    char text[256];
    // At most 255 bytes are read, and the text is terminated after them.
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    double p1, p2, p3, p4, p5, p6;
    if (c_sscanf(text, "%lf %lf %lf %lf %lf %lf", &p1, &p2, &p3, &p4, &p5, &p6) != 6)
        return false;
    // Only the constant and linear terms are filled, so both cubics are affine: lon = p5 + p1·x +
    // p2·y and lat = p6 + p3·x + p4·y.
    std::memset(m_forward, 0, sizeof m_forward);
    std::memset(m_inverse, 0, sizeof m_inverse);
    m_latShift = m_lonShift = 0;
    m_width = width;
    m_height = height;
    m_inverse[1][0] = p5;
    m_inverse[1][1] = p1;
    m_inverse[1][2] = p2;
    m_inverse[0][0] = p6;
    m_inverse[0][1] = p3;
    m_inverse[0][2] = p4;
    // The forward rows are the exact inverse of that 2×2 map. Here k is −1/(p1·p4 − p2·p3), which
    // is why the signs below look swapped.
    const double k = 1 / (p2 * p3 - p1 * p4);
    m_forward[0][0] = (p4 * p5 - p2 * p6) * k;
    m_forward[0][1] = p2 * k;
    m_forward[0][2] = -p4 * k;
    m_forward[1][0] = (p1 * p6 - p3 * p5) * k;
    m_forward[1][1] = -p1 * k;
    m_forward[1][2] = p3 * k;
    computeCentre();
    m_valid = true;
    return true;
}
