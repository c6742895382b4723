/*
 * Turns latitude and longitude into metres east and north of an origin by scaling the coordinate
 * differences with two factors fixed in SetOrigin. SetOrigin interpolates those factors linearly
 * between whole-degree rows of the nautical-mile tables at the origin's absolute latitude, so
 * north and south are treated alike. The conversions and distances use only the origin and these
 * factors, so SetOrigin must run first; until then, or after an unusable origin,
 * metres_per_deg_lat is 0 and xy_to_latlon returns 999. Distances and bearings are then plane
 * geometry on x and y.
 */
#include "core/SimpleGrid.h"

#include <cmath>

namespace {
// The table values are nautical miles; multiplying by this gives metres.
constexpr double kMetresPerNm = 1852.0;

// The longitude difference the short way round, in -180..180.
double wrappedDelta(double lon, double origin)
{
    // Example: lon 179 with origin -179 gives 358, and remainder brings it to -2, the short way
    // round. Differences already within ±180 are kept as they are.
    double d = lon - origin;
    if (d > 180 || d < -180)
        d = std::remainder(d, 360.0);
    return d;
}
} // namespace

// Meridian arc per degree: the meridional radius of curvature times pi/180,
// in nautical miles. Row 90 repeats row 89.
const double CSimpleGrid::_nm_per_deg_lat[91] = {
    59.70533251357, 59.70551512514, 59.70606274068, 59.70697471047, 59.70824995119,
    59.70988694785, 59.71188375546, 59.71423800113, 59.71694688674, 59.72000719194,
    59.72341527771, 59.72716709039, 59.73125816614, 59.73568363583, 59.74043823043,
    59.74551628689, 59.75091175432, 59.75661820079, 59.76262882046, 59.76893644115,
    59.77553353235, 59.78241221368, 59.78956426369, 59.79698112916, 59.8046539347,
    59.81257349278, 59.8207303142, 59.82911461882, 59.83771634675, 59.84652516983,
    59.85553050348, 59.8647215189, 59.87408715553, 59.88361613389, 59.89329696867,
    59.9031179821, 59.91306731764, 59.92313295386, 59.93330271862, 59.9435643034,
    59.95390527798, 59.96431310513, 59.97477515565, 59.98527872348, 59.99581104095,
    60.00737452742, 60.01691063878, 60.02745221506, 60.03797116411, 60.04845464335,
    60.0588898423, 60.06926399842, 60.07956441283, 60.08977846614, 60.09989363408,
    60.1098975032, 60.1197777864, 60.12952233838, 60.13911917097, 60.14855646829,
    60.15782260173, 60.16690614479, 60.17579588764, 60.18448085147, 60.19295030262,
    60.20119376637, 60.20920104048, 60.2169622084, 60.22446765212, 60.2317080647,
    60.23867446242, 60.24535819649, 60.2517509644, 60.25784482082, 60.26363218803,
    60.26910586596, 60.27425904161, 60.27908529815, 60.28357862335, 60.28773341762,
    60.29154450137, 60.29500712199, 60.29811696012, 60.30087013542, 60.30326321176,
    60.30529320182, 60.30695757105, 60.3082542411, 60.30918159256, 60.30973970626,
    60.30973970626};

// Prime-vertical radius times cos(latitude) times pi/180, in nautical miles.
const double CSimpleGrid::_nm_per_deg_lon[91] = {
    60.10771641029, 60.09862298582, 60.07134531323, 60.02589120234, 59.96227366707,
    59.88051092449, 59.7806263924, 59.6626486862, 59.52661161507, 59.37255417732,
    59.2005205552, 59.01056010871, 58.80272736886, 58.57708202998, 58.3336889413,
    58.07261809768, 57.79394462943, 57.49774879132, 57.18411595065, 56.85313657431,
    56.50490621498, 56.13952549621, 55.75710009656, 55.3577407326, 54.94156314082,
    54.50868805842, 54.05924120288, 53.59335325031, 53.11115981263, 52.61280141331,
    52.0984234619, 51.56817622716, 51.02221480871, 50.46069910735, 49.88379379377,
    49.29166827584, 48.68449666429, 48.06245773676, 47.42573490029, 46.77451615208,
    46.10899403856, 45.42936561279, 44.73583238997, 44.02860030126, 43.30787964571,
    42.57388503989, 41.82683536874, 41.06695372656, 40.29446736682, 39.50960764194,
    38.71260994436, 37.90371364511, 37.08316203038, 36.25120223619, 35.40808518093,
    34.55406549606, 33.6894014547, 32.81435489829, 31.92919116127, 31.03417899379,
    30.12959048239, 29.21570096885, 28.29278896703, 27.36113607783, 26.42102690227,
    25.47274895274, 24.51659256242, 23.55285079287, 22.58181933997, 21.60379643806,
    20.61908276248, 19.62798133046, 18.63079740049, 17.62783837014, 16.61941367244,
    15.60583467085, 14.58741455297, 13.56446822285, 12.53731219221, 11.5062644705,
    10.47164445387, 9.433772813137, 8.392971380927, 7.349563037871, 6.303871598114,
    5.256221694121, 4.206938660887, 3.156348419644, 2.104777361123, 1.052552228475,
    0};

bool ValidLatLon(double lat, double lon)
{
    // Exactly (0, 0) counts as no position, so a real point there is rejected too. A NaN latitude
    // fails both comparisons below.
    if (lat == 0 && lon == 0)
        return false;
    return lat <= 90 && lat >= -90;
}

void CSimpleGrid::SetOrigin(double lat, double lon)
{
    origin_lat = lat;
    origin_lon = lon;
    // A latitude of ±90 or beyond, or NaN, leaves the grid invalid, although the origin is still
    // stored.
    if (!(lat > -90 && lat < 90)) {
        metres_per_deg_lat = 0;
        return;
    }
    const double a = std::fabs(lat);
    // Example: latitude -10.25 gives a = 10.25, i = 10 and t = 0.25, so each factor is 0.75 of row
    // 10 plus 0.25 of row 11. Just below 90, i is 89 and row 90 is used, which is why the tables
    // have 91 rows.
    const int i = int(std::floor(a));
    const double t = a - i;
    metres_per_deg_lat = (t * _nm_per_deg_lat[i + 1] + (1 - t) * _nm_per_deg_lat[i]) * kMetresPerNm;
    metres_per_deg_lon = (t * _nm_per_deg_lon[i + 1] + (1 - t) * _nm_per_deg_lon[i]) * kMetresPerNm;
}

void CSimpleGrid::latlon_to_xy(double lat, double lon, double &x, double &y) const
{
    // Both scales belong to the origin's latitude, so the result is accurate only near the origin.
    x = wrappedDelta(lon, origin_lon) * metres_per_deg_lon;
    y = (lat - origin_lat) * metres_per_deg_lat;
}

void CSimpleGrid::xy_to_latlon(double x, double y, double &lat, double &lon) const
{
    // An invalid grid has no scale to divide by.
    if (metres_per_deg_lat == 0) {
        lat = lon = 999;
        return;
    }
    lat = y / metres_per_deg_lat + origin_lat;
    lon = x / metres_per_deg_lon + origin_lon;
    // Keep a result that crossed the antimeridian within -180..180.
    if (lon > 180 || lon < -180)
        lon = std::remainder(lon, 360.0);
}

double CSimpleGrid::distance(double lat, double lon) const
{
    double x, y;
    latlon_to_xy(lat, lon, x, y);
    return std::hypot(x, y);
}

double CSimpleGrid::distance_squared(double lat, double lon) const
{
    // Skips the square root, for comparing distances with each other.
    double x, y;
    latlon_to_xy(lat, lon, x, y);
    return x * x + y * y;
}

double CSimpleGrid::distance(double lat1, double lon1, double lat2, double lon2) const
{
    // Both points use the same origin's scales, so the distance holds only while both lie near the
    // origin.
    double x1, y1, x2, y2;
    latlon_to_xy(lat1, lon1, x1, y1);
    latlon_to_xy(lat2, lon2, x2, y2);
    return std::hypot(x2 - x1, y2 - y1);
}

void CSimpleGrid::distance_and_bearing(double lat, double lon, double &dist, double &bearing) const
{
    double x, y;
    latlon_to_xy(lat, lon, x, y);
    dist = std::hypot(x, y);
    // atan2 takes x first, so 0 is grid north and angles grow clockwise. A point due east (x > 0,
    // y = 0) gives 90, and one due south gives 180 or -180, which becomes 180.
    bearing = std::atan2(x, y) * 57.29577951308238;
    if (bearing < 0)
        bearing += 360;
    // A tiny negative bearing plus 360 can round to exactly 360, and this keeps the result below
    // 360.
    if (bearing >= 360)
        bearing -= 360;
}

void CSimpleGrid::polar_to_xy(float bearing, float distance, double &x, double &y)
{
    // Uses the same convention as the bearing above: bearing 90 and distance 100 give x = 100 and
    // y close to 0.
    const double r = bearing * 0.017453292;
    x = std::sin(r) * distance;
    y = std::cos(r) * distance;
}
