#pragma once
// Least-squares fit of the cubic polynomials of a chart georeference from
// control points. The fit runs in centred, scaled coordinates and is then
// expanded into the raw form the chart header stores.
#include <array>
#include <cstddef>
#include <vector>

namespace chartmaker {

struct ControlPoint
{
    double x, y;     // chart pixels
    double lat, lon; // degrees
};

using Cubic = std::array<double, 10>;

// Fits value(a, b) = q0 + q1 a + q2 b + q3 a² + q4 a b + q5 b² + q6 a³ + q7 a² b + q8 a b² + q9 b³.
// False when the points do not determine the ten coefficients.
bool fitCubic(const std::vector<double> &a, const std::vector<double> &b, const std::vector<double> &value,
              Cubic &out);

double evalCubic(const Cubic &q, double a, double b);

// How far the fitted georeference misses the control points.
struct FitResiduals
{
    double maxPixelError = 0;  // x(lat, lon), y(lat, lon): pixels in x or y
    double maxDegreeError = 0; // lat(x, y), lon(x, y): degrees in latitude or longitude
    // The point missed the most, both ways in pixels: the fit's own error, and
    // its inverse's error carried into pixels through the fit's derivatives.
    std::size_t worstPoint = 0;
    double worstPixels = 0;
};

// The 40 doubles of a chart header: x(lat, lon), y(lat, lon), lat(x, y),
// lon(x, y).
bool fitGeoreference(const std::vector<ControlPoint> &points, double (&coefficients)[40], FitResiduals &residuals);

} // namespace chartmaker
