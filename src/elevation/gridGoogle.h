#pragma once
// The Web Mercator tile pyramid of the terrain tiles and meshes (the XYZ
// scheme of web maps): at level L the world between 85.05112878 degrees south
// and north is a square image of 256 * 2^L pixels, cut into 2^L x 2^L tiles
// of 256 x 256 pixels; column 0 starts at 180 degrees west, row 0 at the
// northern limit. Plain values without shared state: any thread.
#include <string>

class Google_Grid
{
public:
    explicit Google_Grid(int level) : mapSize(double(256u << unsigned(level))) {}

    // Metres on the ground per pixel at a latitude (degrees) and level.
    static double GroundResolution(double latitude, int level);
    // The level whose pixels are nearest `resolution` metres at `latitude`:
    // 0 beyond the grid's latitude limit, 20 below 1 m, at least 1 and at
    // most 17 otherwise.
    static int levelForResolution(double latitude, double resolution);
    // The pixel position of a point in the level's whole-world image; x is
    // always written (the longitude is not wrapped), false when the latitude
    // lies beyond the grid (y is then the nearer edge).
    bool LatLongToPixelXY(double latitude, double longitude, double &x, double &y) const;
    // The position of a pixel; false when y lies outside the image (the
    // latitude is then the nearer limit).
    bool PixelXYToLatLong(double x, double y, double &latitude, double &longitude) const;
    // Whether the tile address exists at that level.
    static bool isValidRowCol(int level, int row, int column);

    double size() const { return mapSize; }

    static constexpr double kLatitudeLimit = 85.05112878;

private:
    double mapSize;
};

// The file name of a tile: a format with three %d conversions that receive
// the level, the column and the row, in that order.
class Google_Tiles
{
public:
    explicit Google_Tiles(const char *format) : m_format(format) {}
    std::string filename(int level, int row, int column) const;
    const char *format() const { return m_format; }

private:
    const char *m_format;
};
