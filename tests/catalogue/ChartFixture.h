#pragma once
// Charts written at test time: a plain north-up chart of a lat/long box
// (linear georeference both ways), with the texts, kind, outline and datum
// shift a test asks for. 2 x 2 tiles of one colour keep each file small.
#include "chartmaker/ZtlWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace chartfixture {

struct Spec
{
    double west = -1.5, east = -1.0, south = 50.5, north = 50.9;
    int widthTiles = 2, heightTiles = 2;
    std::string title = "Chart", titleSecond, mapType, edition, revision, scaleText, copyright;
    uint32_t kind = 0;
    std::vector<std::pair<double, double>> outline; // latitude, longitude
    bool hasShift = false;
    double latShift = 0, lonShift = 0;
};

inline bool write(const QString &path, const Spec &s)
{
    chartmaker::ZtlChart c;
    c.widthTiles = s.widthTiles;
    c.heightTiles = s.heightTiles;
    c.pixels.assign(size_t(s.widthTiles) * size_t(s.heightTiles) * 4096, 0);
    c.palette[0] = 0xF0E0C0;
    c.version = 5 | (s.kind << 24);
    const double w = 64.0 * s.widthTiles, h = 64.0 * s.heightTiles;
    const double dlon = (s.east - s.west) / w, dlat = (s.north - s.south) / h;
    // pixel x of (lat, lon), pixel y of (lat, lon), latitude of (x, y), longitude of (x, y)
    c.georef[0] = -s.west / dlon;
    c.georef[2] = 1 / dlon;
    c.georef[10] = s.north / dlat;
    c.georef[11] = -1 / dlat;
    c.georef[20] = s.north;
    c.georef[22] = -dlat;
    c.georef[30] = s.west;
    c.georef[31] = dlon;
    c.titleFirst = s.title;
    c.titleSecond = s.titleSecond;
    c.mapType = s.mapType;
    c.edition = s.edition;
    c.revision = s.revision;
    c.scaleText = s.scaleText;
    c.copyright = s.copyright;
    c.outline = s.outline;
    c.hasShift = s.hasShift;
    c.latShift = s.latShift;
    c.lonShift = s.lonShift;
    std::vector<unsigned char> bytes;
    if (!chartmaker::writeZtl(c, bytes))
        return false;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace chartfixture
