/*
 * Fits two-variable cubic polynomials by least squares and uses four of them to georeference a
 * chart: pixel x and y from latitude and longitude, and latitude and longitude from pixels.
 * fitCubic rescales both inputs to [-1, 1], solves the normal equations with solve, then rewrites
 * the result as coefficients of the raw inputs in kPow order. fitGeoreference checks each control
 * point with evalCubic and cubicGradient.
 */
#include "chartmaker/CubicFit.h"

#include <algorithm>
#include <cmath>

namespace chartmaker {

namespace {

// Exponents (i, j) of a^i b^j in the order of the stored coefficients.
constexpr int kPow[10][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}};

// Returns the kPow slot of a^i b^j, or -1 if absent; fitCubic only asks for k <= i, l <= j of a
// listed term, so it always finds one.
int termIndex(int i, int j)
{
    for (int t = 0; t < 10; ++t)
        if (kPow[t][0] == i && kPow[t][1] == j)
            return t;
    return -1;
}

// Running product that stays integral at each step, e.g. C(3, 2): 1*2/1 = 2, then 2*3/2 = 3.
double binomial(int n, int k)
{
    double r = 1;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

// Gauss-Jordan elimination with partial pivoting; on success column 10 holds the unknowns, and
// false means some column had no usable pivot.
bool solve(double m[10][11])
{
    for (int c = 0; c < 10; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 10; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        if (std::abs(m[pivot][c]) < 1e-300)
            return false;
        std::swap(m[c], m[pivot]);
        for (int r = 0; r < 10; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            // Columns before c are already zero in both rows, so elimination starts at c.
            for (int k = c; k < 11; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    for (int r = 0; r < 10; ++r)
        m[r][10] /= m[r][r];
    return true;
}

// The partial derivatives of a cubic by a and by b.
void cubicGradient(const Cubic &q, double a, double b, double &da, double &db)
{
    da = q[1] + 2 * q[3] * a + q[4] * b + 3 * q[6] * a * a + 2 * q[7] * a * b + q[8] * b * b;
    db = q[2] + q[4] * a + 2 * q[5] * b + q[7] * a * a + 2 * q[8] * a * b + 3 * q[9] * b * b;
}

} // namespace

double evalCubic(const Cubic &q, double a, double b)
{
    return q[0] + q[1] * a + q[2] * b + q[3] * a * a + q[4] * a * b + q[5] * b * b + q[6] * a * a * a +
           q[7] * a * a * b + q[8] * a * b * b + q[9] * b * b * b;
}

bool fitCubic(const std::vector<double> &a, const std::vector<double> &b, const std::vector<double> &value,
              Cubic &out)
{
    const size_t n = a.size();
    // Ten points are needed for ten coefficients; this check also keeps minmax_element off an
    // empty range.
    if (n < 10 || b.size() != n || value.size() != n)
        return false;
    const auto [amin, amax] = std::minmax_element(a.begin(), a.end());
    const auto [bmin, bmax] = std::minmax_element(b.begin(), b.end());
    // Centre and half-range map inputs onto [-1, 1], e.g. a in [10, 30] gives a0 = 20, sa = 10;
    // the 1e-12 floor avoids dividing by zero when every a is equal.
    const double a0 = (*amin + *amax) / 2, sa = std::max((*amax - *amin) / 2, 1e-12);
    const double b0 = (*bmin + *bmax) / 2, sb = std::max((*bmax - *bmin) / 2, 1e-12);

    double m[10][11] = {};
    for (size_t p = 0; p < n; ++p) {
        const double u = (a[p] - a0) / sa, v = (b[p] - b0) / sb;
        double t[10];
        for (int k = 0; k < 10; ++k)
            t[k] = std::pow(u, kPow[k][0]) * std::pow(v, kPow[k][1]);
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 10; ++c)
                m[r][c] += t[r] * t[c];
            m[r][10] += t[r] * value[p];
        }
    }
    // out is left unchanged when the system is singular.
    if (!solve(m))
        return false;

    // p(u, v) with u = (a - a0) / sa, v = (b - b0) / sb, expanded in a and b.
    out.fill(0);
    for (int t = 0; t < 10; ++t) {
        const double c = m[t][10];
        const int i = kPow[t][0], j = kPow[t][1];
        // Binomial expansion of u^i v^j; for i = 2, a0 = 5, sa = 2, ((a - 5)/2)^2 gives 0.25 a^2,
        // -2.5 a and 6.25.
        for (int k = 0; k <= i; ++k)
            for (int l = 0; l <= j; ++l) {
                const double f = binomial(i, k) * binomial(j, l) * std::pow(-a0, i - k) * std::pow(-b0, j - l) /
                                 (std::pow(sa, i) * std::pow(sb, j));
                out[size_t(termIndex(k, l))] += c * f;
            }
    }
    return true;
}

bool fitGeoreference(const std::vector<ControlPoint> &points, double (&coefficients)[40], FitResiduals &residuals)
{
    std::vector<double> xs, ys, lats, lons;
    for (const auto &p : points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
        lats.push_back(p.lat);
        lons.push_back(p.lon);
    }
    Cubic fx, fy, flat, flon;
    // Any failure returns before coefficients or residuals are written.
    if (!fitCubic(lats, lons, xs, fx) || !fitCubic(lats, lons, ys, fy) || !fitCubic(xs, ys, lats, flat) ||
        !fitCubic(xs, ys, lons, flon))
        return false;
    // Layout: 0-9 x, 10-19 y, 20-29 lat, 30-39 lon.
    for (int k = 0; k < 10; ++k) {
        coefficients[k] = fx[size_t(k)];
        coefficients[10 + k] = fy[size_t(k)];
        coefficients[20 + k] = flat[size_t(k)];
        coefficients[30 + k] = flon[size_t(k)];
    }
    residuals = FitResiduals{};
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint &p = points[i];
        const double ex = evalCubic(fx, p.lat, p.lon) - p.x, ey = evalCubic(fy, p.lat, p.lon) - p.y;
        const double elat = evalCubic(flat, p.x, p.y) - p.lat, elon = evalCubic(flon, p.x, p.y) - p.lon;
        residuals.maxPixelError = std::max({residuals.maxPixelError, std::abs(ex), std::abs(ey)});
        residuals.maxDegreeError = std::max({residuals.maxDegreeError, std::abs(elat), std::abs(elon)});
        double xLat, xLon, yLat, yLon;
        cubicGradient(fx, p.lat, p.lon, xLat, xLon);
        cubicGradient(fy, p.lat, p.lon, yLat, yLon);
        // The inverse error in degrees is turned into pixels through the forward fit's Jacobian at
        // the point, so miss is the larger round-trip error in pixels.
        const double miss = std::max(std::hypot(ex, ey), std::hypot(xLat * elat + xLon * elon, yLat * elat + yLon * elon));
        // NaN (a fit that overflowed) counts as the worst.
        if (!(miss <= residuals.worstPixels)) {
            residuals.worstPixels = miss;
            residuals.worstPoint = i;
        }
    }
    return true;
}

} // namespace chartmaker
