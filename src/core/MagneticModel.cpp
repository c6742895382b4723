/*
 * Computes magnetic declination from World Magnetic Model coefficients. Each call reads the
 * coefficient file into a Model and moves the coefficients to the date by their yearly rates. It
 * then converts the geodetic position to geocentric and evaluates Schmidt semi-normalised Legendre
 * functions of the geocentric latitude. Finally it sums the field's north, east and down
 * components and turns the north component back into the geodetic frame. Nothing is kept between
 * calls.
 */
#include "core/MagneticModel.h"

#include "core/c_locale.h"

#include <QLoggingCategory>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

Q_LOGGING_CATEGORY(lcMagnetic, "ov.magnetic")

namespace {
constexpr int kMaxDegree = 12;
// These are the terms for n from 0 to 12 indexed by term(n, m); the synthesis sums from n = 1, so
// index 0 only seeds the recursion.
constexpr int kTerms = (kMaxDegree + 1) * (kMaxDegree + 2) / 2; // 91
constexpr double kRadPerDeg = M_PI / 180.0;

// WGS84 and the model's geomagnetic reference radius, kilometres.
constexpr double kA = 6378.137;
constexpr double kFlattening = 1 / 298.257223563;
// The first eccentricity squared, f(2 − f).
constexpr double kE2 = kFlattening * (2 - kFlattening);
constexpr double kReferenceRadius = 6371.2;

struct Model
{
    double epoch = 0;
    std::array<double, kTerms> g{}, h{}, gdot{}, hdot{};
};

// Packs (n, m) with 0 ≤ m ≤ n row after row; term(2, 1) = 3 + 1 = 4.
inline int term(int n, int m) { return n * (n + 1) / 2 + m; }

// The coefficient file: a header "epoch model-name date", then lines
// "n m g h g-dot h-dot" (nT and nT/year), ended by a line of 9s.
//     2025.0            WMM-2025     11/13/2024
//   1  0  -29351.8       0.0       12.0        0.0
bool readModel(const char *path, Model &model)
{
    std::FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f)
        return false;
    char line[256];
    bool haveEpoch = false;
    int terms = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (!haveEpoch) {
            // The first line must start with a finite number, the epoch; otherwise reading stops
            // and the model is rejected.
            haveEpoch = c_sscanf(line, "%lf", &model.epoch) == 1 && std::isfinite(model.epoch);
            if (!haveEpoch)
                break;
            continue;
        }
        // The closing line of 9s ends the coefficients.
        if (line[0] == '9' && line[1] == '9')
            break;
        int n, m;
        double g, h, gd, hd;
        // Lines that do not parse into six numbers are skipped, as are degrees outside 1..12 and
        // orders outside 0..n. A later line for the same n and m overwrites the earlier one.
        if (c_sscanf(line, "%d %d %lf %lf %lf %lf", &n, &m, &g, &h, &gd, &hd) != 6)
            continue;
        if (n < 1 || n > kMaxDegree || m < 0 || m > n)
            continue;
        const int i = term(n, m);
        model.g[i] = g;
        model.h[i] = h;
        model.gdot[i] = gd;
        model.hdot[i] = hd;
        ++terms;
    }
    // A read error leaves a model without its later terms: a wrong
    // declination, worse than none.
    const bool readError = std::ferror(f);
    std::fclose(f);
    // Success needs an epoch and at least one term; terms that never appear stay 0.
    return haveEpoch && terms > 0 && !readError;
}

// Schmidt semi-normalised associated Legendre functions of sin(latitude)
// and their derivatives with respect to latitude.
void legendre(double x, std::array<double, kTerms> &P, std::array<double, kTerms> &dP)
{
    // When x is the sine of the latitude, z is its cosine.
    const double z = std::sqrt((1 - x) * (1 + x));
    P[0] = 1;
    dP[0] = 0;
    for (int n = 1; n <= kMaxDegree; ++n)
        for (int m = 0; m <= n; ++m) {
            const int i = term(n, m);
            // Diagonal terms come from (n−1, m−1), (1, 0) comes from (0, 0), and the others come
            // from one or two lower degrees of the same order.
            if (n == m) {
                const int j = term(n - 1, m - 1);
                P[i] = z * P[j];
                dP[i] = z * dP[j] + x * P[j];
            } else if (n == 1 && m == 0) {
                const int j = term(0, 0);
                P[i] = x * P[j];
                dP[i] = x * dP[j] - z * P[j];
            } else {
                const int j2 = term(n - 1, m);
                if (m > n - 2) {
                    P[i] = x * P[j2];
                    dP[i] = x * dP[j2] - z * P[j2];
                } else {
                    const int j1 = term(n - 2, m);
                    // For n = 2 and m = 0, k = (1 − 0) / (3 × 1) = 1/3.
                    const double k = double((n - 1) * (n - 1) - m * m) / double((2 * n - 1) * (2 * n - 3));
                    P[i] = x * P[j2] - k * P[j1];
                    dP[i] = x * dP[j2] - z * P[j2] - k * dP[j1];
                }
            }
        }

    // Gauss-normalised to Schmidt semi-normalised.
    std::array<double, kTerms> norm{};
    norm[0] = 1;
    for (int n = 1; n <= kMaxDegree; ++n) {
        // For order 0, norm(1,0) = 1 and norm(2,0) = 1 × 3/2 = 1.5. Each higher order multiplies
        // by a square root, which for m = 1 carries an extra factor of 2: norm(1,1) = 1 × √(1 × 2
        // / 2) = 1.
        norm[term(n, 0)] = norm[term(n - 1, 0)] * double(2 * n - 1) / n;
        for (int m = 1; m <= n; ++m)
            norm[term(n, m)] = norm[term(n, m - 1)] * std::sqrt(double((n - m + 1) * (m == 1 ? 2 : 1)) / (n + m));
    }
    for (int i = 0; i < kTerms; ++i) {
        P[i] *= norm[i];
        dP[i] = -dP[i] * norm[i];
    }
}
} // namespace

double magnetic_model_decimal_year(double time)
{
    // The seconds are floored for the calendar lookup, but the fraction below still uses the exact
    // time.
    const std::time_t t = std::time_t(std::floor(time));
    std::tm tm{};
    // If the time cannot be converted, the year 1970 is returned.
    if (!gmtime_r(&t, &tm))
        return 1970;
    const int year = tm.tm_year + 1900;
    std::tm start{};
    start.tm_year = year - 1900;
    start.tm_mday = 1;
    std::tm next = start;
    next.tm_year += 1;
    const double t0 = double(timegm(&start)), t1 = double(timegm(&next));
    // With a 365-day year, a time 73 days after 1 January gives year + 0.2.
    return year + (time - t0) / (t1 - t0);
}

float get_magnetic_declination(const char *path, double lat, double lon, double altitude, double time)
{
    // The latitude test is written as a negation so that NaN fails it too. Times beyond ±1e13
    // seconds are turned away before any calendar conversion.
    if (!(lat >= -90 && lat <= 90) || !std::isfinite(lon) || !std::isfinite(altitude) || !std::isfinite(time)
        || std::fabs(time) > 1e13) {
        qCDebug(lcMagnetic) << "no declination for" << lat << lon << altitude << time;
        return 0;
    }
    Model model;
    if (!readModel(path, model)) {
        qCWarning(lcMagnetic) << "magnetic model coefficients unreadable:" << (path ? path : "(none)")
                              << "- declination taken as 0";
        return 0;
    }

    // Move the coefficients to the date by their secular variation.
    const double dt = magnetic_model_decimal_year(time) - model.epoch;
    for (int i = 0; i < kTerms; ++i) {
        model.g[i] += dt * model.gdot[i];
        model.h[i] += dt * model.hdot[i];
    }

    // Geodetic to spherical (geocentric) coordinates.
    const double phi = lat * kRadPerDeg, lambda = lon * kRadPerDeg;
    // The altitude is in metres, while the radii here are in kilometres.
    const double height = altitude / 1000;
    const double sinLat = std::sin(phi), cosLat = std::cos(phi);
    // The ellipsoid's radius of curvature in the prime vertical at this latitude.
    const double rc = kA / std::sqrt(1 - kE2 * sinLat * sinLat);
    const double xp = (rc + height) * cosLat;
    const double zp = (rc * (1 - kE2) + height) * sinLat;
    const double r = std::sqrt(xp * xp + zp * zp);
    // The geocentric latitude of the point.
    const double phig = std::asin(zp / r);

    std::array<double, kMaxDegree + 1> radiusPower{}, cosMl{}, sinMl{};
    const double ratio = kReferenceRadius / r;
    // radiusPower[n] is (reference radius / r) to the power n + 2.
    radiusPower[0] = ratio * ratio;
    for (int n = 1; n <= kMaxDegree; ++n)
        radiusPower[n] = radiusPower[n - 1] * ratio;
    for (int m = 0; m <= kMaxDegree; ++m) {
        cosMl[m] = std::cos(m * lambda);
        sinMl[m] = std::sin(m * lambda);
    }

    std::array<double, kTerms> P{}, dP{};
    legendre(std::sin(phig), P, dP);

    double Bx = 0, By = 0, Bz = 0;
    for (int n = 1; n <= kMaxDegree; ++n)
        for (int m = 0; m <= n; ++m) {
            const int i = term(n, m);
            const double gc = model.g[i] * cosMl[m] + model.h[i] * sinMl[m];
            Bz -= radiusPower[n] * gc * (n + 1) * P[i];
            By += radiusPower[n] * (model.g[i] * sinMl[m] - model.h[i] * cosMl[m]) * m * P[i];
            Bx -= radiusPower[n] * gc * dP[i];
        }
    const double cosPhig = std::cos(phig);
    // Dividing by the cosine at the pole would blow up, so the east component there is rebuilt
    // from the m = 1 terms alone.
    if (std::fabs(cosPhig) > 1e-10) {
        By /= cosPhig;
    } else {
        // At the geographic pole the east component has the limit of the
        // m = 1 terms.
        By = 0;
        const double sinPhig = std::sin(phig);
        std::array<double, kMaxDegree + 1> Ps{};
        Ps[0] = 1;
        double norm1 = 1;
        for (int n = 1; n <= kMaxDegree; ++n) {
            const double norm2 = norm1 * double(2 * n - 1) / n;
            // The Schmidt factor for order 1, taken from the order-0 factor norm2; for n = 1 it is
            // 1 × √(2/2) = 1.
            const double norm3 = norm2 * std::sqrt(double(n * 2) / (n + 1));
            norm1 = norm2;
            if (n == 1) {
                Ps[n] = Ps[n - 1];
            } else {
                // The order-1 case of the recurrence used in legendre, with m = 1 in k.
                const double k = double((n - 1) * (n - 1) - 1) / double((2 * n - 1) * (2 * n - 3));
                Ps[n] = sinPhig * Ps[n - 1] - k * Ps[n - 2];
            }
            const int i = term(n, 1);
            By += radiusPower[n] * (model.g[i] * sinMl[1] - model.h[i] * cosMl[1]) * Ps[n] * norm3;
        }
    }

    // Rotate from the spherical to the geodetic frame.
    const double psi = phig - phi;
    const double north = Bx * std::cos(psi) - Bz * std::sin(psi);
    // atan2 gives −180..180 degrees, with east positive.
    return float(std::atan2(By, north) / kRadPerDeg);
}
