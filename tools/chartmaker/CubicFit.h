#pragma once
// Least-squares fit of the cubic polynomials of a chart georeference from
// control points. The fit runs in centred, scaled coordinates and is then
// expanded into the raw form the chart header stores.
#include <array>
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

// The 40 doubles of a chart header: x(lat, lon), y(lat, lon), lat(x, y),
// lon(x, y). `maxPixelError` and `maxDegreeError` report the worst residuals.
bool fitGeoreference(const std::vector<ControlPoint> &points, double (&coefficients)[40], double &maxPixelError,
                     double &maxDegreeError);

} // namespace chartmaker
