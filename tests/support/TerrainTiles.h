#pragma once
// Terrain height tiles of an analytic surface, written as the elevation tile
// server serves them: 256 x 256 PNG images in the Terrarium encoding at
// "<root>/terrarium/<level>/<column>/<row>.png". Sample (x, y) of a tile is
// the height at the corner of pixel (x, y) of the level's Web Mercator world
// image, computed here from the textbook projection formulas.
#include <QImage>
#include <QString>

#include <functional>

namespace ovtest {

// The pixel colour of a height: R * 256 + G - 32768 + B / 256 metres.
QRgb terrariumColour(double metres);
// A tile from its samples' heights (x east, y south).
QImage heightTileImage(const std::function<double(int x, int y)> &heightAt);
// The position of a pixel corner of a level's world image.
void pixelToLatLon(int level, double x, double y, double &lat, double &lon);

// Writes the tiles of `level` that cover the box, plus one tile round it,
// with the heights of `height(lat, lon)`; a tile with a NaN height anywhere is
// left out. Returns how many tiles were written.
int writeHeightTiles(const QString &root, int level, double south, double west, double north, double east,
                     const std::function<double(double lat, double lon)> &height);

} // namespace ovtest
