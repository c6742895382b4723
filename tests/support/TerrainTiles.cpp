/*
 * Builds terrain height tiles from a height function and writes them as PNG files. Each height
 * becomes a Terrarium pixel colour; a tile takes its samples at pixel corners of the level's Web
 * Mercator world image. The writer turns the box into a range of tiles, adds a margin of one tile,
 * and skips any tile that has a NaN height.
 */
#include "support/TerrainTiles.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace ovtest {

QRgb terrariumColour(double metres)
{
    // For example, 0 m gives 32768 * 256 = 0x800000, that is R 128, G 0, B 0. Heights outside the
    // 24-bit range are clamped to 0 or 0xFFFFFF.
    const long v = std::lround((metres + 32768) * 256);
    const long clamped = std::clamp(v, 0L, 0xFFFFFFL);
    return qRgb(int(clamped >> 16), int((clamped >> 8) & 0xFF), int(clamped & 0xFF));
}

QImage heightTileImage(const std::function<double(int x, int y)> &heightAt)
{
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 256; ++x)
            line[x] = terrariumColour(heightAt(x, y));
    }
    return image;
}

void pixelToLatLon(int level, double x, double y, double &lat, double &lon)
{
    // This is the world image's width in pixels: 256 at level 0, and 512 at level 1.
    const double size = 256.0 * double(1u << level);
    lon = x / size * 360 - 180;
    // This is the inverse Mercator formula. At level 0, pixel (128, 128) gives latitude 0 and
    // longitude 0.
    lat = std::atan(std::sinh(M_PI * (1 - 2 * y / size))) * 180 / M_PI;
}

namespace {
void latLonToTile(int level, double lat, double lon, int &column, int &row)
{
    const double n = double(1u << level);
    const double r = lat * M_PI / 180;
    column = int(std::floor((lon + 180) / 360 * n));
    // This is the forward Mercator formula; the floor turns a position into the index of the tile
    // that holds it.
    row = int(std::floor((1 - std::asinh(std::tan(r)) / M_PI) / 2 * n));
}
} // namespace

int writeHeightTiles(const QString &root, int level, double south, double west, double north, double east,
                     const std::function<double(double lat, double lon)> &height)
{
    int c0, r0, c1, r1;
    // The north-west corner gives the smallest column and row, and the south-east corner the
    // largest.
    latLonToTile(level, north, west, c0, r0);
    latLonToTile(level, south, east, c1, r1);
    const int last = (1 << level) - 1;
    int written = 0;
    // The margin of one tile is clamped to the range 0 to last; at level 1 that range is 0 to 1.
    for (int row = std::max(r0 - 1, 0); row <= std::min(r1 + 1, last); ++row) {
        for (int column = std::max(c0 - 1, 0); column <= std::min(c1 + 1, last); ++column) {
            bool hole = false;
            // The whole tile is sampled before the NaN check. A NaN sample is drawn as 0 only so
            // that it can be drawn; that tile is not saved.
            const QImage image = heightTileImage([&](int x, int y) {
                double lat, lon;
                pixelToLatLon(level, column * 256.0 + x, row * 256.0 + y, lat, lon);
                const double h = height(lat, lon);
                if (std::isnan(h))
                    hole = true;
                return std::isnan(h) ? 0.0 : h;
            });
            if (hole)
                continue;
            const QString folder = QStringLiteral("%1/terrarium/%2/%3").arg(root).arg(level).arg(column);
            QDir().mkpath(folder);
            // Only tiles that are saved are counted, so a failed save lowers the return value.
            if (image.save(QStringLiteral("%1/%2.png").arg(folder).arg(row), "PNG"))
                ++written;
        }
    }
    return written;
}

} // namespace ovtest
