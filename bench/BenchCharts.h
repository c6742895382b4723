#pragma once
// The charts of the catalogue and map list benchmarks: one-tile charts written
// with the chart maker's writer, spread over a 20 x 20 degree area at scales
// over two orders of magnitude, each with an eight-point outline.
#include "chartmaker/ZtlWriter.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

// Writes `count` charts "c<i>.ztl" into the folders "f0" to "f<folders-1>"
// under `root` (chart i in folder i % folders), of the map types `types` in
// turn. The same charts every run.
inline void writeBenchCharts(const QString &root, int count, int folders, const std::vector<std::string> &types)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> at(0, 20), size(0.05, 5);
    chartmaker::ZtlChart c;
    c.widthTiles = c.heightTiles = 1;
    c.pixels.assign(4096, 0);
    for (int i = 0; i < count; ++i) {
        const double s = size(rng), west = at(rng), south = at(rng);
        const double d = s / 64;
        std::fill(std::begin(c.georef), std::end(c.georef), 0.0);
        c.georef[0] = -west / d;
        c.georef[2] = 1 / d;
        c.georef[10] = (south + s) / d;
        c.georef[11] = -1 / d;
        c.georef[20] = south + s;
        c.georef[22] = -d;
        c.georef[30] = west;
        c.georef[31] = d;
        c.titleFirst = "Chart " + std::to_string(i);
        c.mapType = types[size_t(i) % types.size()];
        c.outline.clear();
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            c.outline.emplace_back(south + s / 2 + s / 2 * std::sin(a), west + s / 2 + s / 2 * std::cos(a));
        }
        std::vector<unsigned char> bytes;
        chartmaker::writeZtl(c, bytes);
        const QString folder = root + QString("/f%1").arg(i % folders);
        QDir().mkpath(folder);
        QFile out(folder + QString("/c%1.ztl").arg(i));
        if (out.open(QIODevice::WriteOnly))
            out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
}
