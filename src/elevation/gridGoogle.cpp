/*
 * Converts between degrees and pixel positions of a level's whole-world Web Mercator image, picks
 * a level for a ground resolution, checks tile addresses and formats tile file names.
 */
#include "elevation/gridGoogle.h"

#include "core/Geometry.h"
#include "core/formatMessage.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979;
constexpr double kEarthRadius = 6378137;
constexpr double kEquator = 40075016.68557844;
constexpr double kRadiansPerDegree = 0.017453292519943278;
constexpr double kFourPi = 12.56637061435916;
constexpr double kTwoPi = 6.28318530717958;
constexpr double kDegreesPerHalfRadian = 114.59155902616476; // 360 / pi
} // namespace

double Google_Grid::GroundResolution(double latitude, int level)
{
    // The equator's length over the image width, scaled by the latitude's cosine: at 0 degrees and
    // level 0, 40075017 / 256 = 156543 m per pixel.
    return std::cos(latitude * kPi / 180) * 2 * kPi * kEarthRadius / double(256u << unsigned(level));
}

int Google_Grid::levelForResolution(double latitude, double resolution)
{
    if (std::fabs(latitude) > kLatitudeLimit)
        return 0;
    if (resolution < 1)
        return 20;
    // Single precision on purpose: the level boundaries fall where the
    // whole-degree cosine table puts them, as everywhere else in the program.
    const float d = std::log2(float(kEquator / resolution) * fast_cos(float(latitude)));
    if (d <= 9.5f)
        return 1;
    // d is log2 of the pixels around the world at that spacing; a level holds 256 * 2^L, hence
    // minus 8, rounded. 10 m at the equator: d = 21.93, level 14.
    return int(d + 0.5f) - 8;
}

bool Google_Grid::LatLongToPixelXY(double latitude, double longitude, double &x, double &y) const
{
    x = (longitude + 180) / 360 * mapSize;
    if (latitude > kLatitudeLimit) {
        y = 0;
        return false;
    }
    if (latitude < -kLatitudeLimit) {
        y = mapSize;
        return false;
    }
    const double s = std::sin(latitude * kRadiansPerDegree);
    // Latitude 0 gives s = 0 and y = mapSize / 2, the image's middle row.
    y = (0.5 - std::log((1 + s) / (1 - s)) / kFourPi) * mapSize;
    return true;
}

bool Google_Grid::PixelXYToLatLong(double x, double y, double &latitude, double &longitude) const
{
    longitude = (x / mapSize - 0.5) * 360;
    if (y < 0) {
        latitude = kLatitudeLimit;
        return false;
    }
    if (y > mapSize) {
        latitude = -kLatitudeLimit;
        return false;
    }
    latitude = 90 - kDegreesPerHalfRadian * std::atan(std::exp(-(0.5 - y / mapSize) * kTwoPi));
    return true;
}

bool Google_Grid::isValidRowCol(int level, int row, int column)
{
    if (level < 0 || level > 30)
        return false;
    const long long n = 1LL << level;
    return row >= 0 && column >= 0 && row < n && column < n;
}

std::string Google_Tiles::filename(int level, int row, int column) const
{
    // Column before row, as the format takes them.
    return stringprintf(m_format, level, column, row);
}
