#pragma once
// The textured terrain mesh that the mesh tests and the mesh benchmarks
// share: the 3 x 3 block of level-10 tiles at row 342, column 507 (the
// Solent), built over height tiles of pixel-indexed heights and draped with a
// chart whose projection is linear in latitude and longitude.
#include "support/TerrainTiles.h"

#include "threed/TerrainMesh.h"

#include <QDir>
#include <QString>

#include <functional>

namespace ovtest {

// Writes the height tiles rows r0..r1, columns c0..c1 of `level` under
// `root`, sample (x, y) of the level's world image at height(x, y). False
// when a tile could not be written.
inline bool writePixelTiles(const QString &root, int level, int r0, int r1, int c0, int c1,
                            const std::function<double(long x, long y)> &height)
{
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
            const QString dir = QStringLiteral("%1/terrarium/%2/%3").arg(root).arg(level).arg(col);
            QDir().mkpath(dir);
            const QImage image =
                heightTileImage([&](int x, int y) { return height(long(col) * 256 + x, long(row) * 256 + y); });
            if (!image.save(QStringLiteral("%1/%2.png").arg(dir).arg(row)))
                return false;
        }
    return true;
}

// A chart projection linear in latitude and longitude:
// x = 1000 + 2000 * (lon + 1.5), y = 800 - 3000 * (lat - 50.5), and back.
inline CPolynomialProjection linearChartProjection()
{
    double forward[2][10] = {{1000 + 3000, 0, 2000}, {800 + 3000 * 50.5, -3000}};
    double inverse[2][10] = {{50.5 + 800.0 / 3000, 0, -1.0 / 3000}, {-1.5 - 0.5, 1.0 / 2000}};
    CPolynomialProjection p;
    p.init(forward, inverse, 20000, 20000, 0, 0);
    return p;
}

// The block's textured job (768 x 768 vertices of 32 bytes) against that
// chart, its texture at chart pixel (960, 320) spanning 8064 x 6000 pixels.
inline MeshJob texturedMeshJob()
{
    MeshJob job;
    job.level = 10;
    job.row = 342;
    job.col = 507;
    job.numTiles = 3;
    job.stride = 32;
    job.textured = true;
    job.grid.SetOrigin(50.4, -1.3);
    job.alignment.projection = linearChartProjection();
    job.alignment.originX = 960;
    job.alignment.originY = 320;
    job.alignment.extentX = 8064;
    job.alignment.extentY = 6000;
    return job;
}

// The tiles round that block: rows 340..346, columns 505..511 of level 10.
inline bool writeBlockTiles(const QString &root, const std::function<double(long x, long y)> &height)
{
    return writePixelTiles(root, 10, 340, 346, 505, 511, height);
}

} // namespace ovtest
