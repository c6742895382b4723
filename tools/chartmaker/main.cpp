// ov-chartmaker: turns a georeferenced image of at most 128 colours into a
// single-file ZTL chart.
//
//   ov-chartmaker --image solent.png --points solent.points --out solent.ztl
//       --title "Solent" --outline solent.outline
//
// The points file holds control points "x y lat lon" (chart pixels, degrees),
// one a line; the georeference is a least-squares cubic fit of them both
// ways. The outline file holds "lat lon" lines. Texts are UTF-8 and must
// have a Latin-1 form. Each tile is stored in the smallest form unless
// --encoding forces one.
#include "chartmaker/CubicFit.h"
#include "chartmaker/Zt3Command.h"
#include "chartmaker/ZtlWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unordered_map>

using namespace chartmaker;

namespace {

bool readNumbers(const QString &path, int columns, std::vector<std::vector<double>> &rows)
{
    std::ifstream in(path.toStdString());
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        std::vector<double> v(static_cast<size_t>(columns));
        for (auto &x : v)
            if (!(s >> x))
                return false;
        rows.push_back(v);
    }
    return true;
}

int fail(const char *what)
{
    std::fprintf(stderr, "ov-chartmaker: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Makes a ZTL chart from a georeferenced image of at most 128 colours.");
    parser.addHelpOption();
    const QList<QCommandLineOption> options = {
        {"image", "Image (PNG) of at most 128 colours.", "file"},
        {"points", "Control points: x y lat lon per line.", "file"},
        {"out", "The chart file to write.", "file"},
        {"outline", "Outline points: lat lon per line.", "file"},
        {"title", "Title (first choice).", "text"},
        {"title2", "Title (second choice).", "text"},
        {"id", "Chart identifier.", "text"},
        {"edition", "Edition date text.", "text"},
        {"revision", "Revision date text.", "text"},
        {"copyright", "Copyright notice.", "text"},
        {"scale", "Scale text.", "text"},
        {"depths", "Depth units.", "text"},
        {"heights", "Height units.", "text"},
        {"name", "Name string.", "text"},
        {"map-type", "Map type text.", "text"},
        {"assoc", "Name of the associated data.", "text"},
        {"download-address", "Chunk server address.", "text"},
        {"shift", "Datum shift \"dlat,dlon\" in degrees added to positions of the georeference.", "shift"},
        {"encoding", "smallest (default), fill, huffman, run-length or packed.", "form"},
        {"flags", "Header flags word.", "number"},
        {"version-word", "Version word (revision | kind << 24).", "number"},
        {"stats", "Print the number of tiles in each stored form."},
    };
    parser.addOptions(options);
    addZt3Options(parser);
    parser.process(app);

    if (!parser.isSet("image") || !parser.isSet("points") || !parser.isSet("out"))
        return fail("--image, --points and --out are required");

    QImage image(parser.value("image"));
    if (image.isNull())
        return fail("cannot read the image");
    image = image.convertToFormat(QImage::Format_RGB32);

    ZtlChart chart;
    std::unordered_map<uint32_t, int> index;
    int used = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t rgb = line[x] & 0xFFFFFF;
            if (index.count(rgb))
                continue;
            if (used == 128)
                return fail("the image has more than 128 colours");
            index[rgb] = used;
            chart.palette[size_t(used++)] = rgb;
        }
    }
    for (int i = used; i < 128; ++i)
        chart.palette[size_t(i)] = chart.palette[0];
    chart.blend = nearestMixTable(chart.palette, used);

    chart.widthTiles = (image.width() + 63) / 64;
    chart.heightTiles = (image.height() + 63) / 64;
    const int width = chart.widthTiles * 64, height = chart.heightTiles * 64;
    chart.pixels.resize(size_t(width) * size_t(height));
    // Edge pixels are repeated into the padding of a partial last tile.
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(std::min(y, image.height() - 1)));
        for (int x = 0; x < width; ++x)
            chart.pixels[size_t(y) * size_t(width) + size_t(x)] =
                static_cast<unsigned char>(index[line[std::min(x, image.width() - 1)] & 0xFFFFFF]);
    }

    if (parser.isSet("shift")) {
        const QStringList parts = parser.value("shift").split(',');
        if (parts.size() != 2)
            return fail("--shift wants dlat,dlon");
        chart.hasShift = true;
        chart.latShift = parts[0].toDouble();
        chart.lonShift = parts[1].toDouble();
    }

    std::vector<std::vector<double>> rows;
    if (!readNumbers(parser.value("points"), 4, rows))
        return fail("cannot read the control points");
    std::vector<ControlPoint> points;
    for (const auto &r : rows)
        points.push_back({r[0], r[1], r[2] - chart.latShift, r[3] - chart.lonShift});
    double pixelError = 0, degreeError = 0;
    if (!fitGeoreference(points, chart.georef, pixelError, degreeError))
        return fail("the control points do not determine a cubic georeference");
    std::fprintf(stderr, "ov-chartmaker: %d x %d tiles, %d colours, cubic fit within %.4f px and %.2e degrees\n",
                 chart.widthTiles, chart.heightTiles, used, pixelError, degreeError);

    if (parser.isSet("outline")) {
        rows.clear();
        if (!readNumbers(parser.value("outline"), 2, rows))
            return fail("cannot read the outline");
        // Stored in the chart's own datum, like the georeference.
        for (const auto &r : rows)
            chart.outline.emplace_back(r[0] - chart.latShift, r[1] - chart.lonShift);
    }

    const std::pair<const char *, std::string *> texts[] = {
        {"title", &chart.titleFirst}, {"title2", &chart.titleSecond}, {"id", &chart.identifier},
        {"edition", &chart.edition},  {"revision", &chart.revision},  {"copyright", &chart.copyright},
        {"scale", &chart.scaleText},  {"depths", &chart.depthUnits},  {"heights", &chart.heightUnits},
        {"name", &chart.name},        {"map-type", &chart.mapType},   {"assoc", &chart.assocName},
        {"download-address", &chart.downloadAddress}};
    for (const auto &[option, field] : texts)
        if (parser.isSet(option) && !utf8ToLatin1(parser.value(option).toStdString(), *field))
            return fail("a text has no Latin-1 form");

    const std::pair<const char *, TileEncoding> forms[] = {{"smallest", TileEncoding::Smallest},
                                                           {"fill", TileEncoding::Fill},
                                                           {"huffman", TileEncoding::Huffman},
                                                           {"run-length", TileEncoding::RunLength},
                                                           {"packed", TileEncoding::Packed}};
    if (parser.isSet("encoding")) {
        const std::string wanted = parser.value("encoding").toStdString();
        const auto it = std::find_if(std::begin(forms), std::end(forms),
                                     [&](const auto &f) { return wanted == f.first; });
        if (it == std::end(forms))
            return fail("unknown --encoding");
        chart.encoding = it->second;
    }
    bool ok = true;
    if (parser.isSet("flags"))
        chart.flags = parser.value("flags").toUInt(&ok, 0);
    if (ok && parser.isSet("version-word"))
        chart.version = parser.value("version-word").toUInt(&ok, 0);
    if (!ok)
        return fail("bad number");

    if (zt3Requested(parser))
        return writeChunkedChart(parser, chart);

    std::vector<unsigned char> bytes;
    ZtlStats stats;
    if (!writeZtl(chart, bytes, &stats))
        return fail("cannot lay out the chart");
    QFile out(parser.value("out"));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        return fail("cannot write the chart");
    if (parser.isSet("stats"))
        for (const auto &[form, count] : stats.tiles)
            std::printf("%s %d tiles, %d stored\n", encodingName(form), count, stats.stored[form]);
    return 0;
}
